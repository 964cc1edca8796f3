// Every test binary gets this file in its own sources (not through the support library, whose
// unused objects the linker would leave out). Before main() it points the user's folders at a
// fresh folder of its own, so that a test binary run by hand, outside CTest, reads and writes
// neither the user's settings (QSettings reads XDG_CONFIG_HOME) nor the user's instrument history
// (XDG_DATA_HOME), and removes that folder again when it ends. Nothing here waits for the
// toolkit: the variables are in place before any QSettings or QStandardPaths is used.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {

class TPrivateHome {
public:
    TPrivateHome() {
        std::error_code ec;
        std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec)
            temp = "/tmp";
        std::string pattern = (temp / "vestrima-test-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("test: no private home folder");
            std::_Exit(1);
        }
        folder = pattern;
        owner = ::getpid();
        for (const auto& [variable, sub] :
             {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "config"},
              std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
              std::pair{"XDG_STATE_HOME", "state"}}) {
            const std::filesystem::path path = *sub ? folder / sub : folder;
            std::filesystem::create_directories(path, ec);
            ::setenv(variable, path.c_str(), 1);
        }
        // The ports a test uses are the ones it names; none come from the user's shell.
        ::setenv("VESTRIMA_PORTS", "", 1);
        // Windows stay off the user's screen unless a platform is asked for.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    ~TPrivateHome() {
        // A child a test forked that ends without exec leaves the folder to the test.
        if (::getpid() != owner)
            return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    TPrivateHome(const TPrivateHome&) = delete;
    TPrivateHome& operator=(const TPrivateHome&) = delete;

private:
    std::filesystem::path folder;
    pid_t owner = 0;
};

const TPrivateHome privateHome;

} // namespace
