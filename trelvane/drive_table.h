// The drives of the two brands that the registry's disk interface entries name.
#pragma once

#include <string>
#include <vector>

namespace trelvane {

class drive_record {
public:
    drive_record(std::string model, std::string serial, std::string revision, bool attached, bool linked);

    std::string get_model() const { return model_; }
    std::string get_serial() const { return serial_; }
    std::string get_revision() const { return revision_; }
    // A "Linked" value exists somewhere under the interface's key.
    bool is_attached() const { return attached_; }
    // Such a value reads 1.
    bool is_linked() const { return linked_; }

private:
    std::string model_;
    std::string serial_;
    std::string revision_;
    bool attached_;
    bool linked_;
};

// The records in the order in which the scan found their interfaces.
class drive_table {
public:
    // Reads every interface under the disk device-interface class key.  A link
    // that cannot be parsed is reported in a warning box; nothing else is.
    void scan();
    void add(std::string model, std::string serial, std::string revision, bool attached, bool linked);
    const std::vector<drive_record>& records() const { return records_; }

private:
    std::vector<drive_record> records_;
};

}  // namespace trelvane
