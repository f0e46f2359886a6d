#include "launcher/held_folder.h"

#include "fs/win32/nt_native.h"

namespace {

constexpr NTSTATUS kObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);

}  // namespace

held_folder create_held_nt_folder(const std::wstring& native_path, PSECURITY_DESCRIPTOR descriptor,
                                  Windows::ScopedHandle& held) {
    const auto create = nt_entry().nt_create_file;
    if (!create) return held_folder::not_available;
    const size_t bytes = native_path.size() * sizeof(wchar_t);
    if (bytes > 0xFFFE) return held_folder::failed;
    UNICODE_STRING name;
    name.Length = static_cast<USHORT>(bytes);
    name.MaximumLength = name.Length;
    name.Buffer = const_cast<wchar_t*>(native_path.c_str());
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &name;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    attributes.SecurityDescriptor = descriptor;
    IO_STATUS_BLOCK status_block{};
    HANDLE handle = nullptr;
    NTSTATUS status;
    {
        wow64_redirection_guard guard;
        // Listing access takes part in the sharing checks, so that the
        // missing delete share keeps renames and removals out.
        status = create(&handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &status_block, nullptr,
                        FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    }
    if (status >= 0) {
        held.reset(handle);
        return held_folder::made;
    }
    return status == kObjectNameCollision ? held_folder::exists : held_folder::failed;
}
