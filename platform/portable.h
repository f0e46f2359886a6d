// Stand-ins for the Windows types that the shared headers name, for the
// native (non-Windows) build of the readers.  Only declarations: nothing
// here may be called.
#pragma once

// A shell item list is only ever passed by pointer.
struct _ITEMIDLIST;
typedef struct _ITEMIDLIST ITEMIDLIST;
// A shell folder is only ever passed by pointer.
struct IShellFolder;
