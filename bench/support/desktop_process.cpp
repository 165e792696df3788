// A stand-in for one process of a desktop session, started by the idle benchmark under the name
// and command line of the process it stands for: it sleeps until it is killed or its parent ends.
// With VANTEL_BENCH_HELPERS set (one helper a line, its arguments separated by tabs) it first
// starts those helpers as its own children from its own executable, as a browser starts its
// renderers, so that they are seen as the browser's helpers.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

int main() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;  // the parent went before the signal was asked for
    if (const char* helpers = std::getenv("VANTEL_BENCH_HELPERS")) {
        const std::string lines = helpers;
        unsetenv("VANTEL_BENCH_HELPERS");
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> words;
            std::istringstream fields(line);
            for (std::string word; std::getline(fields, word, '\t');) words.push_back(word);
            if (words.empty()) continue;
            if (fork() == 0) {
                std::vector<char*> argv;
                for (auto& word : words) argv.push_back(word.data());
                argv.push_back(nullptr);
                execv("/proc/self/exe", argv.data());
                _exit(127);
            }
        }
    }
    for (;;) pause();
}
