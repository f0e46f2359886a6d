// An in-memory volume with folder, file and iterator objects of the
// file-system library's interfaces, for tests of code that works through
// them.  It behaves as the Win32 folders do where tests look: names compare
// without ASCII case, absolute paths start with the volume's root path,
// ".." climbs, a file that is held open cannot be deleted, a folder that is
// not empty cannot be removed, and a junction or directory link is removed
// as a link while opening it shows its target's entries.  A folder object
// holds its path and goes by it: once the folders on the way are renamed or
// relinked, it reaches whatever the path leads to then.  A fault hook lets a
// test make any operation fail with a code of its choice.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/interfaces/file_object.h"

namespace fixtures {

constexpr uint32_t kMemoryModuleId = 0x6d656d31;

struct memory_node {
    int kind = entry_kind::file;
    std::wstring name;
    std::string content;
    uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE;
    std::vector<std::shared_ptr<memory_node>> children;  // listing order
    memory_node* parent = nullptr;
    std::shared_ptr<memory_node> link_target;   // junctions and directory links
    int open_files = 0;                         // file objects open on it
    security_provider* created_with = nullptr;  // the security it was made with

    bool is_folder() const { return !entry_kind::is_file(kind); }
    memory_node* contents() { return link_target ? link_target.get() : this; }
};

inline bool same_name(const std::wstring& a, const std::wstring& b) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

inline std::shared_ptr<memory_node> find_child(memory_node& folder, const std::wstring& name) {
    for (const auto& child : folder.children) {
        if (same_name(child->name, name)) return child;
    }
    return nullptr;
}

inline void detach(memory_node& node) {
    memory_node* parent = node.parent;
    if (!parent) return;
    auto& siblings = parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const std::shared_ptr<memory_node>& n) { return n.get() == &node; }),
                   siblings.end());
    node.parent = nullptr;
}

// Where a path leads: the node it names itself (`self`), or the folder that
// holds (or would hold) its last component `leaf`.
struct memory_location {
    memory_node* self = nullptr;
    memory_node* container = nullptr;
    std::wstring leaf;

    std::shared_ptr<memory_node> existing() const { return container ? find_child(*container, leaf) : nullptr; }
};

class memory_volume : public std::enable_shared_from_this<memory_volume> {
public:
    // Make volumes with std::make_shared: the objects it hands out keep it.
    explicit memory_volume(std::wstring root_path = L"M:\\") : root_path_(std::move(root_path)) {
        root_->kind = entry_kind::dir;
        root_->attributes = FILE_ATTRIBUTE_DIRECTORY;
    }

    // Answers the code with which `operation` ("create_dir", "open_dir",
    // "remove_dir", "delete_file", "create_file", "open_file", "list",
    // "read", "write") fails on that full path, 0 to let it run.
    std::function<uint32_t(const std::string& operation, const std::wstring& path)> fault;

    const std::wstring& root_path() const { return root_path_; }
    memory_node& root() { return *root_; }

    // Set-up and inspection by full path (intermediate folders are made).
    memory_node& add_dir(const std::wstring& path) { return make_folders(components(path)); }
    memory_node& add_file(const std::wstring& path, std::string content = "") {
        auto parts = components(path);
        const std::wstring leaf = parts.back();
        parts.pop_back();
        memory_node& folder = *make_folders(parts).contents();
        auto existing = find_child(folder, leaf);
        memory_node& node = existing ? *existing : add_entry(folder, leaf, entry_kind::file);
        node.content = std::move(content);
        return node;
    }
    memory_node& add_link(const std::wstring& path, const std::wstring& target_path, int kind = entry_kind::junction,
                          uint32_t attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) {
        auto target = node_at(target_path);
        auto parts = components(path);
        const std::wstring leaf = parts.back();
        parts.pop_back();
        memory_node& node = add_entry(make_folders(parts), leaf, kind);
        node.attributes = attributes;
        node.link_target = target;
        return node;
    }
    bool exists(const std::wstring& path) { return node_at(path) != nullptr; }
    std::string content(const std::wstring& path) {
        auto node = node_at(path);
        return node ? node->content : std::string();
    }
    // Every entry, as full paths; folders end with '\'.  Links are not
    // followed.
    std::vector<std::wstring> all_paths() {
        std::vector<std::wstring> paths;
        collect(*root_, root_path_, paths);
        return paths;
    }

    // A new folder object for a full path; null when there is no folder.
    inline rio_dir* open(const std::wstring& path);

    std::shared_ptr<memory_node> node_at(const std::wstring& path) {
        memory_node* at = root_.get();
        std::shared_ptr<memory_node> found = root_;
        for (const std::wstring& part : components(path)) {
            found = find_child(*at->contents(), part);
            if (!found) return nullptr;
            at = found.get();
        }
        return found;
    }

    std::wstring path_of(const memory_node& node) {
        std::wstring path;
        for (const memory_node* at = &node; at && at != root_.get(); at = at->parent) {
            path.insert(0, at->name + (at->is_folder() ? L"\\" : L""));
        }
        return root_path_ + path;
    }

    // Resolves `path` against `start` (a folder entry), as a Win32 folder
    // resolves names against its own path.
    bool locate(memory_node& start, const std::wstring& path, memory_location& where) {
        std::wstring rest = path;
        // The long form names the same path.
        if (rest.compare(0, 4, L"\\\\?\\") == 0) rest.erase(0, 4);
        memory_node* at = &start;
        if (starts_with_root(rest)) {
            rest.erase(0, root_path_.size());
            at = root_.get();
        } else if (!rest.empty() && (rest[0] == L'\\' || rest[0] == L'/')) {
            at = root_.get();
        } else if (rest.find(L':') != std::wstring::npos) {
            return false;  // another volume
        }
        std::vector<std::wstring> parts = split(rest);
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i] == L"..") {
                if (at->parent) at = at->parent;
                continue;
            }
            auto child = find_child(*at->contents(), parts[i]);
            if (!child || !child->is_folder()) return false;
            at = child.get();
        }
        where = memory_location();
        if (parts.empty()) {
            where.self = at;
        } else if (parts.back() == L"..") {
            where.self = at->parent ? at->parent : at;
        } else {
            where.container = at->contents();
            where.leaf = parts.back();
        }
        return true;
    }

    uint32_t fault_code(const char* operation, const std::wstring& path) {
        return fault ? fault(operation, path) : 0;
    }

private:
    static std::vector<std::wstring> split(const std::wstring& path) {
        std::vector<std::wstring> parts;
        std::wstring part;
        for (wchar_t c : path + L"\\") {
            if (c != L'\\' && c != L'/') {
                part.push_back(c);
                continue;
            }
            if (!part.empty() && part != L".") parts.push_back(part);
            part.clear();
        }
        return parts;
    }

    bool starts_with_root(const std::wstring& path) const {
        return path.size() >= root_path_.size() && same_name(path.substr(0, root_path_.size()), root_path_);
    }

    std::vector<std::wstring> components(const std::wstring& path) const {
        return split(starts_with_root(path) ? path.substr(root_path_.size()) : path);
    }

    memory_node& add_entry(memory_node& folder, const std::wstring& name, int kind) {
        auto node = std::make_shared<memory_node>();
        node->kind = kind;
        node->name = name;
        node->parent = &folder;
        if (node->is_folder()) node->attributes = FILE_ATTRIBUTE_DIRECTORY;
        folder.children.push_back(node);
        return *node;
    }

    memory_node& make_folders(const std::vector<std::wstring>& parts) {
        memory_node* at = root_.get();
        for (const std::wstring& part : parts) {
            auto child = find_child(*at->contents(), part);
            at = child ? child.get() : &add_entry(*at->contents(), part, entry_kind::dir);
        }
        return *at;
    }

    void collect(memory_node& folder, const std::wstring& path, std::vector<std::wstring>& paths) {
        for (const auto& child : folder.children) {
            const std::wstring child_path = path + child->name + (child->is_folder() ? L"\\" : L"");
            paths.push_back(child_path);
            if (!child->link_target) collect(*child, child_path, paths);
        }
    }

    std::wstring root_path_;
    std::shared_ptr<memory_node> root_ = std::make_shared<memory_node>();
};

// A file: reads and writes its node's content at a position of its own.
class memory_file : public rio_file {
public:
    memory_file(std::shared_ptr<memory_volume> volume, std::shared_ptr<memory_node> node)
        : volume_(std::move(volume)), node_(std::move(node)), path_(volume_->path_of(*node_)) {
        ++node_->open_files;
    }
    ~memory_file() override { --node_->open_files; }

    void read(void* buffer, uint32_t length, uint32_t* got) override {
        *got = 0;
        if (has_error() || !passes("read")) return;
        const std::string& content = node_->content;
        const size_t position = static_cast<size_t>(position_);
        if (position >= content.size()) return;
        *got = static_cast<uint32_t>(std::min<size_t>(length, content.size() - position));
        std::memcpy(buffer, content.data() + position_, *got);
        position_ += *got;
    }
    void write(const void* buffer, uint32_t length, uint32_t* written) override {
        *written = 0;
        if (has_error() || !passes("write")) return;
        std::string& content = node_->content;
        const size_t end = static_cast<size_t>(position_) + length;
        if (content.size() < end) content.resize(end);
        std::memcpy(&content[position_], buffer, length);
        position_ += length;
        *written = length;
    }
    void set_end_of_file(int64_t position) override {
        if (has_error()) return;
        node_->content.resize(static_cast<size_t>(position));
    }
    int64_t seek_from_begin(int64_t offset) override { return seek_to(offset); }
    int64_t seek_from_current(int64_t offset) override { return seek_to(position_ + offset); }
    int64_t seek_from_end(int64_t offset) override {
        return seek_to(static_cast<int64_t>(node_->content.size()) + offset);
    }

private:
    int64_t seek_to(int64_t position) {
        if (position < 0) {
            store_error(1, kMemoryModuleId, Common::SeekError);
        } else {
            position_ = position;
        }
        return position_;
    }
    bool passes(const char* operation) {
        const uint32_t code = volume_->fault_code(operation, path_);
        if (code != 0) store_error(2, kMemoryModuleId, code);
        return code == 0;
    }

    std::shared_ptr<memory_volume> volume_;
    std::shared_ptr<memory_node> node_;
    std::wstring path_;
    int64_t position_ = 0;
};

// An iterator over a snapshot of a folder's entries.
class memory_iterator : public i_dir::iterator {
public:
    explicit memory_iterator(std::vector<std::shared_ptr<memory_node>> entries) : entries_(std::move(entries)) {
        if (entries_.empty()) store_error(3, kMemoryModuleId, Common::EndOfFile);
    }

    memory_node* current() const { return is_ok() ? entries_[index_].get() : nullptr; }
    std::shared_ptr<memory_node> current_node() const { return is_ok() ? entries_[index_] : nullptr; }

    void next() override {
        if (has_error()) return;
        if (++index_ >= entries_.size()) store_error(4, kMemoryModuleId, Common::EndOfFile);
    }
    file_identifier* identifier() override { return is_ok() ? new the_identifier(name()) : nullptr; }
    const wchar_t* name() override { return is_ok() ? current()->name.c_str() : nullptr; }
    uint64_t size() override { return is_ok() ? current()->content.size() : 0; }
    int kind() override { return is_ok() ? current()->kind : entry_kind::file; }
    uint32_t attributes() override { return is_ok() ? current()->attributes : 0xFFFFFFFF; }

private:
    std::vector<std::shared_ptr<memory_node>> entries_;
    size_t index_ = 0;
};

// A folder object: an entry of the volume (a folder, or a link whose
// target's entries it shows).
class memory_dir : public rio_dir {
public:
    memory_dir(std::shared_ptr<memory_volume> volume, const memory_node& entry)
        : volume_(std::move(volume)), path_(volume_->path_of(entry)) {}

    // ----- read face
    i_file* open_file_by_identifier(const file_identifier* identifier, bool shared) override {
        return open_file_by_name(identifier_name(identifier), shared);
    }
    i_file* open_file_by_iterator(iterator* entry, bool shared) override {
        return open_file_by_name(iterator_name(entry), shared);
    }
    i_file* open_file_by_name(const wchar_t* name, bool shared) override {
        return open_read_write_by_name(name, shared);
    }
    i_dir* open_dir_by_identifier(const file_identifier* identifier) override {
        return open_dir_by_name(identifier_name(identifier));
    }
    i_dir* open_dir_by_iterator(iterator* entry) override { return open_dir_by_name(iterator_name(entry)); }
    rio_dir* open_dir_by_name(const wchar_t* path) override {
        memory_location where;
        if (!locate(path, where, "open_dir")) return nullptr;
        std::shared_ptr<memory_node> folder = where.self ? share(where.self) : where.existing();
        if (!folder || !folder->is_folder()) return fail(Common::FileNotFound);
        clear_error();
        return new memory_dir(volume_, *folder);
    }
    rio_dir* open_path_parent(const wchar_t** path) override { return open_path_parent_by_name(*this, path); }
    iterator* find_by_identifier(const file_identifier* identifier) override {
        return find_by_name(identifier_name(identifier));
    }
    iterator* find_by_name(const wchar_t* name) override {
        memory_location where;
        if (!locate(name, where, "list")) return nullptr;
        std::shared_ptr<memory_node> found = where.self ? share(where.self) : where.existing();
        if (!found) return fail(Common::FileNotFound);
        clear_error();
        return new memory_iterator({found});
    }
    iterator* list_entries() override {
        std::shared_ptr<memory_node> here = entry();
        if (!here) return fail(Common::FileNotFound);
        if (fails("list", path_)) return nullptr;
        clear_error();
        return new memory_iterator(here->contents()->children);
    }
    iterator* self_entry() override {
        std::shared_ptr<memory_node> here = entry();
        if (!here) return fail(Common::FileNotFound);
        clear_error();
        return new memory_iterator({here});
    }
    const wchar_t* system_path() const override { return path_.c_str(); }
    int relation_to(const i_dir* other) override {
        const wchar_t* other_path = other ? other->system_path() : nullptr;
        if (!other_path) return 2;
        const std::wstring theirs(other_path);
        if (same_name(theirs, path_)) return 0;
        return theirs.size() > path_.size() && same_name(theirs.substr(0, path_.size()), path_) ? 1 : 2;
    }
    int compare_identifiers(const file_identifier* a, const file_identifier* b) override {
        return same_name(identifier_name(a), identifier_name(b)) ? 0 : 1;
    }

    // ----- write face
    o_file* open_write_by_name(const wchar_t* name, bool shared) override {
        return open_read_write_by_name(name, shared);
    }
    void delete_file(const wchar_t* name) override {
        memory_location where;
        if (!locate(name, where, "delete_file")) return;
        std::shared_ptr<memory_node> file = where.existing();
        if (!file || file->is_folder()) return fail_void(Common::FileNotFound);
        if (file->open_files > 0) return fail_void(Common::AccessDenied);
        detach(*file);
        clear_error();
    }
    void move(const wchar_t* existing, const wchar_t* new_name) override {
        memory_location from;
        memory_location to;
        if (!locate(existing, from, "move") || !locate(new_name, to, "move")) return;
        std::shared_ptr<memory_node> node = from.existing();
        if (!node || !to.container || to.existing()) return fail_void(Common::RenameError);
        detach(*node);
        node->name = to.leaf;
        node->parent = to.container;
        to.container->children.push_back(node);
        clear_error();
    }
    void create_dir(const wchar_t* name, security_provider* security) override {
        memory_location where;
        if (!locate(name, where, "create_dir")) return;
        if (where.self || where.existing()) return fail_void(Common::AlreadyExists);
        auto folder = std::make_shared<memory_node>();
        folder->kind = entry_kind::dir;
        folder->attributes = FILE_ATTRIBUTE_DIRECTORY;
        folder->created_with = security;
        folder->name = where.leaf;
        folder->parent = where.container;
        where.container->children.push_back(folder);
        clear_error();
    }
    void remove_dir(const wchar_t* name) override {
        memory_location where;
        if (!locate(name, where, "remove_dir")) return;
        memory_node* folder = where.self ? where.self : where.existing().get();
        if (!folder || !folder->is_folder() || !folder->parent) return fail_void(Common::DeleteError);
        if (!folder->link_target && !folder->children.empty()) return fail_void(Common::DeleteError);
        detach(*folder);
        clear_error();
    }

    // ----- read-write face
    ro_file* open_write_by_identifier(const file_identifier* identifier, bool shared) override {
        return open_read_write_by_name(identifier_name(identifier), shared);
    }
    ro_file* open_write_by_iterator(iterator* entry, bool shared) override {
        return open_read_write_by_name(iterator_name(entry), shared);
    }
    rio_file* open_read_write_by_identifier(const file_identifier* identifier, bool shared) override {
        return open_read_write_by_name(identifier_name(identifier), shared);
    }
    rio_file* open_read_write_by_iterator(iterator* entry, bool shared) override {
        return open_read_write_by_name(iterator_name(entry), shared);
    }
    rio_file* open_read_write_by_name(const wchar_t* name, bool) override {
        memory_location where;
        if (!locate(name, where, "open_file")) return nullptr;
        std::shared_ptr<memory_node> file = where.existing();
        if (!file || file->is_folder()) return fail(Common::FileNotFound);
        clear_error();
        return new memory_file(volume_, file);
    }
    // A file that exists keeps the security it was made with, as on Windows.
    rio_file* create_file(const wchar_t* name, bool, security_provider* security) override {
        memory_location where;
        if (!locate(name, where, "create_file")) return nullptr;
        if (where.self || where.leaf.empty()) return fail(Common::CreateError);
        std::shared_ptr<memory_node> file = where.existing();
        if (file && (file->is_folder() || file->open_files > 0)) return fail(Common::AccessDenied);
        if (!file) {
            file = std::make_shared<memory_node>();
            file->created_with = security;
            file->name = where.leaf;
            file->parent = where.container;
            where.container->children.push_back(file);
        }
        file->content.clear();
        clear_error();
        return new memory_file(volume_, file);
    }

private:
    // The entry that the folder's path leads to now; null when none.
    std::shared_ptr<memory_node> entry() {
        std::shared_ptr<memory_node> here = volume_->node_at(path_);
        return here && here->is_folder() ? here : nullptr;
    }

    // A null answer after storing the error, for the opening operations.
    std::nullptr_t fail(uint32_t code) {
        store_error(10, kMemoryModuleId, code);
        return nullptr;
    }
    void fail_void(uint32_t code) { store_error(11, kMemoryModuleId, code); }

    bool fails(const char* operation, const std::wstring& path) {
        const uint32_t code = volume_->fault_code(operation, path);
        if (code != 0) fail(code);
        return code != 0;
    }

    // Resolves and consults the fault hook; false (the error stored) when
    // the operation must not go on.  A null path is what an identifier or
    // iterator without an entry gives: an open error.
    bool locate(const wchar_t* path, memory_location& where, const char* operation) {
        if (!path) {
            fail(Common::OpenError);
            return false;
        }
        std::shared_ptr<memory_node> here = entry();
        if (!here || !volume_->locate(*here, path, where)) {
            fail(Common::FileNotFound);
            return false;
        }
        const std::wstring full =
            where.self ? volume_->path_of(*where.self) : volume_->path_of(*where.container) + where.leaf;
        return !fails(operation, full);
    }

    std::shared_ptr<memory_node> share(memory_node* node) {
        if (node == &volume_->root()) return volume_->node_at(volume_->root_path());
        std::shared_ptr<memory_node> here = entry();
        if (node == here.get()) return here;
        return node->parent ? find_child(*node->parent->contents(), node->name) : nullptr;
    }

    static const wchar_t* identifier_name(const file_identifier* identifier) {
        auto* named = dynamic_cast<const the_identifier*>(identifier);
        return named ? named->name() : nullptr;
    }
    static const wchar_t* iterator_name(iterator* entry) { return entry && entry->is_ok() ? entry->name() : nullptr; }

    std::shared_ptr<memory_volume> volume_;
    std::wstring path_;
};

inline rio_dir* memory_volume::open(const std::wstring& path) {
    auto node = node_at(path);
    if (!node || !node->is_folder()) return nullptr;
    return new memory_dir(shared_from_this(), *node);
}

}  // namespace fixtures
