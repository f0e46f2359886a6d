// Parsing of the device links found under the disk interface class, e.g.
// \\?\USBSTOR#Disk&Ven_Velmora&Prod_Pellory_Pro&Rev_1234#ABC123XY&0#{guid}.
#pragma once

#include <string>

namespace trelvane {

// The model an interface holds until one of its links names a product; an
// interface whose model still contains it yields no drive.
extern const char kUselessModel[];

struct link_texts {
    std::string model = kUselessModel;
    std::string serial;
    std::string revision;
};

// True when the link names one of the two brands ("Ven_Velmora", "Ven_Dorvik").
bool is_brand_link(const std::string& link);

// Cleans an instance segment in place.  Returns false where the segment is too
// short for one of the steps (the text is then half-cleaned and unusable).
bool clean_serial(std::string& text);

void underscores_to_spaces(std::string& text);

// Takes model, serial and revision from a brand link into `texts`.  Returns
// false and leaves `texts` as it was when the serial segment is unreadable.
bool parse_device_link(const std::string& link, link_texts& texts);

}  // namespace trelvane
