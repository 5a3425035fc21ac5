// Registration of plug-in files: what is refused, and why.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "plugin_fixture.h"

// Offers the framework module files it must refuse and checks the false result, the wording of the
// reason and, for damaged or mismatched plug-ins, the result code. A fixture module damages its
// own resource map on request, one fault at a time, and is registered intact only at the end.
// Other cases use a module built for another dispatcher version, a text file, an absent file and a
// library without a resource map. Searches by description confirm that a refused module did not
// slip into the registry.
TEST(Registration, SpoiledResourceMapsAreRefusedWithAReason) {
    const std::string path = binPath("px_map_fixture.mvx");
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // The handle opened above keeps the module mapped, so a later load of the same path shares
    // this image and sees the map as it was last spoiled.
    auto spoil = reinterpret_cast<void (*)(int)>(dlsym(module, "px_fixture_spoil"));
    ASSERT_NE(spoil, nullptr);
    struct Case {
        int fault;
        const char* reason;
    };
    const Case cases[] = {
        {1, "wrong magic"},
        {2, "too many entries"},
        {3, "no entries"},
        {4, "has no data"},
        {5, "no registration record"},
        {6, "too short"},
        {7, "count of platform entries"},
        {8, "name resource 'strn' 128"},
        {9, "entry-point resource 'dlle' 128"},
        {10, "MissingEntr is not exported"},
        {11, "appears twice"},
        {12, "too large"},
        {13, "names no version of the framework's operations"},
    };
    for (const Case& c : cases) {
        spoil(c.fault);
        MfComponent component = reinterpret_cast<MfComponent>(1);
        std::string message;
        EXPECT_FALSE(movara::registerComponentFile(path, &component, &message)) << c.fault;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.fault << ": " << message;
        EXPECT_NE(message.find("not registered"), std::string::npos);
        MfResult code = kMfNoErr;
        // Repeats the refusal with the optional result code. Fault 13 has the version code and
        // fault 10 the entry-point code; the others, such as 12, count as a missing resource.
        EXPECT_FALSE(movara::registerComponentFile(path, &component, &message, &code));
        EXPECT_EQ(code, c.fault == 13   ? kMfDispatcherVersionMismatch
                        : c.fault == 10 ? kMfEntryPointNotFound
                                        : kMfResNotFound)
            << c.fault;
    }
    // Must come before the intact map is registered, since that one answers to this same
    // description.
    MfComponentDescription looking{mfFourCC("test"), mfFourCC("fixt"), 0, 0, 0};
    EXPECT_EQ(movara::ops::mf_find_next_component(nullptr, &looking), nullptr);

    spoil(0);  // the intact map registers
    MfComponent component = nullptr;
    std::string message;
    EXPECT_TRUE(movara::registerComponentFile(path, &component, &message)) << message;
    EXPECT_EQ(movara::ops::mf_find_next_component(nullptr, &looking), component);
    dlclose(module);
}

// A module built against another version of the framework's operations would
// call them by the wrong selectors or with the wrong arguments: it is refused
// with its own code, and the reason names both versions.
TEST(Registration, AModuleBuiltAgainstAnotherDispatcherVersionIsRefused) {
    // The expected message below is built from the header's constant, so the running framework has
    // to agree with it first.
    EXPECT_EQ(theMovaraDispatcherVersion(), MF_DISPATCHER_VERSION);
    MfComponent component = nullptr;
    std::string message;
    MfResult code = kMfNoErr;
    EXPECT_FALSE(
        movara::registerComponentFile(binPath("px_other_dispatcher_fixture.mvx"), &component, &message, &code));
    EXPECT_EQ(code, kMfDispatcherVersionMismatch);
    EXPECT_EQ(component, nullptr);
    // The fixture is built for the version one above this one, so the message must name that
    // number first and the framework's own second.
    const std::string versions = "built against version " + std::to_string(MF_DISPATCHER_VERSION + 1) +
                                 " of the framework's operations, and this framework runs version " +
                                 std::to_string(MF_DISPATCHER_VERSION);
    EXPECT_NE(message.find(versions), std::string::npos) << message;
    // The intact map fixture carries this description too and may already be registered in this
    // process. The loop therefore checks the path of each match instead of expecting none.
    MfComponentDescription looking{mfFourCC("test"), mfFourCC("fixt"), 0, 0, 0};
    for (MfComponent c = movara::ops::mf_find_next_component(nullptr, &looking); c != nullptr;
         c = movara::ops::mf_find_next_component(c, &looking))
        EXPECT_EQ(movara::componentModulePath(c).find("other_dispatcher"), std::string::npos) << "registered after all";
}

TEST(Registration, FilesThatAreNoPlugins) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("movara-reg-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "garbage.mvx") << "not a module";
    std::string message;
    MfComponent component = nullptr;
    EXPECT_FALSE(movara::registerComponentFile((dir / "garbage.mvx").string(), &component, &message));
    EXPECT_NE(message.find("cannot be loaded"), std::string::npos) << message;
    EXPECT_FALSE(movara::registerComponentFile((dir / "absent.mvx").string(), &component, &message));
    EXPECT_NE(message.find("cannot be found"), std::string::npos) << message;
    // A module that exports no resource map (the framework itself).
    EXPECT_FALSE(movara::registerComponentFile(binPath("Movara.mvs"), &component, &message));
    EXPECT_NE(message.find("no resource map"), std::string::npos) << message;

    std::vector<std::string> messages;
    // The directory holds only garbage.mvx, so nothing is registered and one message comes back.
    // The absent file was never created and adds none.
    EXPECT_EQ(movara::registerComponentsInDirectory(dir.string(), &messages), 0);
    EXPECT_EQ(messages.size(), 1u);
    fs::remove_all(dir);
}
