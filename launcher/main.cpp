// The launcher program: its start-up steps and its entry.
#include <cstdlib>
#include <memory>

#include "core/base/init_order.h"
#include "core/base/message_table.h"
#include "core/objects/collector.h"
#include "launcher/catalogue.h"
#include "launcher/icu_data.h"
#include "launcher/package.h"
#include "launcher/program_start.h"
#include "launcher/run.h"
#include "launcher/system_services.h"

namespace {

// Loads the message catalogue before main, ending the process through the
// run time's abort (exit status 3) when it cannot; the text block lives
// until exit.
struct message_catalogue_load {
    std::unique_ptr<char[]> text_block;

    message_catalogue_load() {
        use_icu_data_folder();
        if (!load_message_catalogue(message_catalogue_name, message_table, message_table_size, text_block))
            std::abort();
    }
};
message_catalogue_load catalogue INIT_STAGE(InitOrder::Catalogue);

// Releases the package at exit, before the catalogue's text block goes.
struct package_release {
    ~package_release() { release_package(); }
};
package_release package_at_exit INIT_STAGE(InitOrder::PackageRelease);

}  // namespace

int main(int argc, char** argv, char**) {
    Processor::GC::Initialize();
    package_archive_services package;
    system_folder_services folders;
    layer_program_runner programs;
    launcher_services services{package, folders, programs};
    return run_launcher(services, argc, argv);
}
