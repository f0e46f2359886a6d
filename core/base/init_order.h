// The start-up order of the process-wide objects of every subsystem.
//
// The objects of the core, the file-system library and the launcher are built
// by static initialisers in different translation units and libraries, and
// several depend on others being there already (the message catalogue loads
// through the API layer and stores errors in slots that hold Common::NoError).
// The order across translation units is not the link order's accident: every
// such global says which stage it belongs to, and the run time builds the
// stages in ascending order after its own initialisation, then every global
// without a stage, then runs main.  At exit the objects are destroyed in the
// reverse order of their construction.
//
// Use:
//     #include "core/base/init_order.h"
//     Foo theFoo INIT_STAGE(InitOrder::FileSystem);
//
// Within one stage the order is unspecified, so two globals that depend on
// each other belong to different stages (add a stage here rather than reuse
// one).  A global that code may use before its own stage runs (a lock taken
// by another subsystem's initialiser, Common::NoError) must be
// constant-initialised (a constexpr constructor and zero-filled storage); its
// stage then only fixes when its destructor is registered.
//
// A static library's object file is linked only when something refers to one
// of its symbols: a translation unit that holds nothing but a staged global
// must be referred to by its users, or the global never exists.
#pragma once

namespace InitOrder {

// Values are init_priority numbers (101 to 65535, lower first); the gaps
// leave room for stages added later.
constexpr int EntryPoints = 1000;          // optional Win32 entry points of the API layer
constexpr int Layer = 1100;                // Windows::TheLayer
constexpr int NoError = 1200;              // Common::NoError
constexpr int Catalogue = 1300;            // the launcher's message catalogue
constexpr int CollectorShutdown = 1400;    // the collector's shutdown registration
constexpr int FileSystemLocks = 1450;      // the file-system library's locks, used by its globals at exit
constexpr int FileSystem = 1500;           // the file-system library's globals
constexpr int SingletonLocks = 1600;       // the singletons' locks
constexpr int SingletonRegistry = 1700;    // the singleton registry (starts the collector)
constexpr int DatePictures = 1800;         // date and time picture tokens, "AM"/"PM"
constexpr int FormatHandlerWindow = 1900;  // the locale-change control (its window: on first use)
constexpr int CollectorStart = 2000;       // the collector's permission to start its thread
constexpr int PackageRelease = 2100;       // the launcher's package-release registration
constexpr int ThreadInterfaceList = 2200;  // Windows::ThreadInterfaceList

}  // namespace InitOrder

#define INIT_STAGE(stage) __attribute__((init_priority(stage)))
