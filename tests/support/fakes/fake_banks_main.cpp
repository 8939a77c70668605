// tavolen-fake-banks: the stateful fake Plaid and the fake SimpleFIN bridge
// over HTTPS on loopback, for the real-app tests, with a small control API
// (JSON over plain HTTP on loopback) that a test drives while the program
// under test talks to the banks.
//
//   tavolen-fake-banks [--dir DIR]
//
// Writes the test CA to DIR/ca.pem (DIR defaults to a new temporary folder),
// prints one JSON line with the addresses and runs until its standard input
// closes or it gets SIGTERM or SIGINT:
//
//   {"control_url":"http://127.0.0.1:P","plaid_base_url":"https://127.0.0.1:Q","plaid_ca_file":"DIR/ca.pem",
//    "simplefin_base_url":"https://127.0.0.1:R","simplefin_ca_file":"DIR/ca.pem","simplefin_setup_token":"..."}
//
// The control API is described in tests/e2e/README.md.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fakes/fake_banks_control.hpp"
#include "support/fakes/fake_plaid_bank.hpp"
#include "support/fakes/fake_simplefin.hpp"

namespace {

using tavolen::testing::FakeServer;

std::filesystem::path make_dir(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--dir") {
            std::filesystem::create_directories(argv[i + 1]);
            return argv[i + 1];
        }
    std::string pattern = (std::filesystem::temp_directory_path() / "tavolen-fake-banks.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("tavolen-fake-banks: mkdtemp");
        std::exit(2);
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any server thread starts, so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const std::filesystem::path dir = make_dir(argc, argv);
    tavolen::testing::FakePlaidBank bank(FakeServer::Scheme::Https);
    tavolen::testing::FakeSimplefin bridge(FakeServer::Scheme::Https);
    const std::filesystem::path ca_file = dir / "ca.pem";
    std::ofstream(ca_file) << bank.server().ca_pem();

    tavolen::testing::FakeBanksControl control(bank, bridge);
    nlohmann::json hello = {{"control_url", control.base_url()},
                            {"plaid_base_url", bank.base_url()},
                            {"plaid_ca_file", ca_file.string()},
                            {"simplefin_base_url", bridge.server().base_url()},
                            {"simplefin_ca_file", ca_file.string()},
                            {"simplefin_setup_token", bridge.setup_token()}};
    std::cout << hello.dump() << std::endl;

    // The end of standard input (the test runner went away) stops us as a signal does.
    std::thread([] {
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        kill(getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // A held reply goes out rather than dying with us mid-request.
    control.release_holds();
    // The servers' threads are still running: end without unwinding them.
    std::fflush(nullptr);
    std::_Exit(0);
}
