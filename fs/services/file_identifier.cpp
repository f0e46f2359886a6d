#include "fs/services/file_identifier.h"

#include <new>

namespace Processor {

namespace {

i_dir* open_own_folder(i_dir* folder) { return folder ? folder->open_dir_by_name(L".") : nullptr; }

const wchar_t* wide(String& text) { return AsWide(text.getTerminatedBuffer()); }

}  // namespace

FileIdentifier::FileIdentifier(i_dir* folder, const String& name)
    : implementation_(new (std::nothrow) FileIdentifierI(folder, name)) {}

FileIdentifier::~FileIdentifier() { delete implementation_; }

// Without an implementation (it could not be allocated) every operation
// answers empty.
i_dir* FileIdentifier::GetDirectory() { return implementation_ ? implementation_->GetDirectory() : nullptr; }
void* FileIdentifier::Reserved2() { return nullptr; }
i_dir::iterator* FileIdentifier::FindEntry() { return implementation_ ? implementation_->FindEntry() : nullptr; }
String FileIdentifier::GetName() { return implementation_ ? implementation_->GetName() : String(); }
i_file* FileIdentifier::OpenRead() { return implementation_ ? implementation_->OpenRead() : nullptr; }
void* FileIdentifier::Reserved6() { return nullptr; }
void* FileIdentifier::Reserved7() { return nullptr; }

FileIdentifierI::FileIdentifierI(i_dir* folder, const String& name) : folder_(open_own_folder(folder)), name_(name) {}

FileIdentifierI::FileIdentifierI(const FileIdentifierI& other)
    : FileIdentifier(), folder_(open_own_folder(other.folder_.get())), name_(other.name_) {}

i_dir::iterator* FileIdentifierI::FindEntry() { return folder_ ? folder_->find_by_name(wide(name_)) : nullptr; }

i_file* FileIdentifierI::OpenRead() { return folder_ ? folder_->open_file_by_name(wide(name_), false) : nullptr; }

FileIdentifierI* FileIdentifierI::Clone() const { return new (std::nothrow) FileIdentifierI(*this); }

}  // namespace Processor
