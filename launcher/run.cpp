#include "launcher/run.h"

#include <vector>

#include "fs/win32/win32_path.h"
#include "launcher/command_line.h"
#include "launcher/extract.h"
#include "launcher/manifest.h"
#include "launcher/temp_folder.h"

namespace {

struct command {
    std::wstring program;  // the file extracted for the member, as the start takes it
    std::wstring parameters;
};

// The extraction pass: every `file` entry of extract_files is extracted
// before any program starts; the marked ones are listed in order.
int extract_entries(const xml_element& extract_files, rio_dir& folder, launcher_services& services,
                    std::vector<command>& commands) {
    for (const std::unique_ptr<xml_element>& entry : extract_files.children) {
        if (entry->name_differs("file")) continue;
        const std::wstring name = entry->attribute("name", L"");
        const bool program = is_true_value(entry->attribute_narrow("exe", ""));
        std::wstring extracted;
        if (name.empty() ||
            !extract_member(name, folder, services.package, services.folders, program ? &extracted : nullptr)) {
            return exit_extract_failed;
        }
        if (program) {
            const std::string parameters = entry->attribute_narrow("parameters", "");
            // A unit whose low byte is 0 (U+0100, ...) would end the program's
            // command line there and drop what follows.
            if (parameters.find('\0') != std::string::npos) return exit_extract_failed;
            commands.push_back({win32_call_form(extracted), widen_bytes(parameters)});
        }
    }
    return 0;
}

// The run pass: the first program that ends with a non-zero code ends it.
int run_commands(const std::vector<command>& commands, const rio_dir& folder, program_runner& programs, int argc,
                 char** argv) {
    const std::wstring folder_path = win32_call_form(folder.system_path());
    for (const command& next : commands) {
        program_start start;
        start.application = next.program;
        start.command_line = build_command_line(start.application, next.parameters, argc, argv);
        start.folder = folder_path;
        const uint32_t exit_code = programs.run(start);
        if (exit_code != 0) return static_cast<int>(exit_code);
    }
    return 0;
}

}  // namespace

std::unique_ptr<xml_document> load_package_xml(package_services& package, const std::wstring& name) {
    auto document = std::make_unique<xml_document>();
    int line = 0;
    int column = 0;
    const bool loaded =
        package.read_member(name, [&](i_file& member) { return document->load(&member, line, column); });
    if (!loaded) return nullptr;
    return document;
}

int run_launcher(launcher_services& services, int argc, char** argv) {
    // Declared in this order so that the commands go first, then the folder
    // (removing it), then the document.
    const std::unique_ptr<xml_document> document = load_package_xml(services.package, L"files_ext.xml");
    if (!document || !document->root()) return exit_no_file_list;
    temp_folder folder(services.folders);
    // Programs are started by path, so a folder without one is no folder.
    if (folder.empty() || !folder.get()->system_path()) return exit_no_temp_folder;
    const xml_element* extract_files = document->root()->find_child("extract_files");
    if (!extract_files) return exit_no_extract_files;
    std::vector<command> commands;
    const int extracted = extract_entries(*extract_files, *folder.get(), services, commands);
    if (extracted != 0) return extracted;
    return run_commands(commands, *folder.get(), services.programs, argc, argv);
}
