// Resource ids shared by the resource script and the code.
#pragma once

#define TRELVANE_ICON 201
#define TRELVANE_EULA 202
#define TRELVANE_BANNER 203
