// A handle that names one entry of a folder by name and opens it; the
// launcher opens the package's members through it.
#pragma once

#include "core/base/string.h"
#include "fs/interfaces/file_object.h"

namespace Processor {

class FileIdentifierI;

class FileIdentifier {
public:
    // An identifier for `name` in `folder`, which it opens a folder object
    // of its own for (none when `folder` is null).
    FileIdentifier(i_dir* folder, const String& name);
    virtual ~FileIdentifier();

    FileIdentifier(const FileIdentifier&) = delete;
    FileIdentifier& operator=(const FileIdentifier&) = delete;

    // The folder object held, still owned by the identifier; null when there
    // is none.
    virtual i_dir* GetDirectory();
    // By design the reserved slots (2, 6 and 7 of the table) do nothing and
    // answer null: they hold the later slots, and the implementation's Clone
    // at 8, in their places.
    virtual void* Reserved2();
    // An iterator on the entry (the caller owns it); null with the reason in
    // the folder's slot, or without a folder.
    virtual i_dir::iterator* FindEntry();
    virtual String GetName();
    // The entry opened for reading, not shared (the caller owns it; release
    // it before the identifier); null as FindEntry.
    virtual i_file* OpenRead();
    virtual void* Reserved6();
    virtual void* Reserved7();

protected:
    FileIdentifier() = default;

private:
    FileIdentifierI* implementation_ = nullptr;
};

// The implementation: an entry of a folder, by name.
class FileIdentifierI : public FileIdentifier {
public:
    FileIdentifierI(i_dir* folder, const String& name);
    // Opens a folder object of its own on the source's folder.
    FileIdentifierI(const FileIdentifierI& other);

    i_dir* GetDirectory() override { return folder_.get(); }
    i_dir::iterator* FindEntry() override;
    String GetName() override { return name_; }
    i_file* OpenRead() override;
    // A copy, owned by the caller; null when memory runs out.
    virtual FileIdentifierI* Clone() const;

private:
    file_object_ptr<i_dir> folder_;
    String name_;
};

}  // namespace Processor
