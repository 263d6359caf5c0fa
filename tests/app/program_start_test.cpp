// Starts the program as the desktop would and reads what it did from its log: the link it was
// started with, links from second starts, recovery mode and the demo.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private home for one test: the program's data folder, the desktop's folders and the runtime
// folder of the single-instance socket.
struct Home {
  fs::path root;
  Home() {
    std::random_device seed;
    root = fs::temp_directory_path() / ("qv-program-" + std::to_string(seed()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    fs::create_directories(data());
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path data() const { return root / "data"; }
  // The web service: by default a closed port on this machine; empty: PUBLIC_API_URL is not set.
  std::string api = "http://127.0.0.1:9";
  // Whether the program gets a home (HOME, XDG_DATA_HOME) and QUORVEL_DATA_DIR.
  bool home_folders = true;
  // More of the environment ("NAME=value").
  std::vector<std::string> extra;
  // Whether the program gets the display of the test's session.
  bool display = true;
  // The program's PATH, when not the test's own.
  std::optional<std::string> path;

  std::vector<std::string> environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      for (const char* kept : {"PATH=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "LANG=", "XAUTHORITY="}) {
        if (entry.starts_with(kept) && (display || !entry.starts_with("DISPLAY=")) && !(path && entry.starts_with("PATH="))) {
          env.push_back(entry);
        }
      }
    }
    if (path) env.push_back("PATH=" + *path);
    const auto home = root / "home";
    if (home_folders) {
      env.push_back("HOME=" + home.string());
      env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
      env.push_back("QUORVEL_DATA_DIR=" + data().string());
    }
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    // Nothing leaves the machine: the web service is on this one.
    if (!api.empty()) env.push_back("PUBLIC_API_URL=" + api);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
};

class Program {
 public:
  // Standard output goes to "output.txt" in the home; standard error too, or to "errors.txt".
  Program(const Home& home, std::vector<std::string> args, bool separate_errors = false) {
    args.insert(args.begin(), QV_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = home.environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto out = (home.root / "output.txt").string();
    const auto err = (home.root / "errors.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (separate_errors) {
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    } else {
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (posix_spawn(&pid_, QV_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }

  // The exit code once the program has ended within the time, else nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_code_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(20ms);
    }
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Waits until the log holds what `ready` looks for (the program writes it as it goes).
std::string wait_for_log(const fs::path& log, const std::function<bool(const std::string&)>& ready,
                         std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string text;
  while (std::chrono::steady_clock::now() < end) {
    text = read_file(log);
    if (ready(text)) return text;
    std::this_thread::sleep_for(50ms);
  }
  return text;
}

// A port of 127.0.0.1 that was free a moment ago.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The socket inodes of the listeners on `port` of 127.0.0.1 (from /proc/net/tcp).
std::vector<std::string> loopback_listeners(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
  std::vector<std::string> inodes;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local == wanted && state == "0A") inodes.push_back("socket:[" + inode + "]");
  }
  return inodes;
}

// The process and every process it started, at this moment.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(tree[i]) / "task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child = 0; children >> child;) tree.push_back(child);
    }
  }
  return tree;
}

// Whether `pid` or a process it started listens on `port` of 127.0.0.1. Another process may take a
// port the test picked as free, so only the program's own sockets count.
bool listens(pid_t pid, int port) {
  const auto inodes = loopback_listeners(port);
  if (inodes.empty()) return false;
  for (const pid_t process : process_tree(pid)) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(process) / "fd", ec)) {
      std::error_code link_error;
      const auto target = fs::read_symlink(fd.path(), link_error).string();
      if (!link_error && std::ranges::find(inodes, target) != inodes.end()) return true;
    }
  }
  return false;
}

constexpr std::string_view kWindowLoaded = "main window loaded";
constexpr std::string_view kLinkReceived = "deep link received";

TEST(ProgramStart, StartLinkOnceThenSecondStartsHandOverOnlyLinks) {
  Home home;
  const auto log = home.data() / "logs" / "quorvel.log";
  Program first(home, {"quorvel://mod/ab/cd"});
  ASSERT_TRUE(first.started());
  auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
  ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
  // The link of the command line and the one the single-instance side reports are the same link.
  EXPECT_EQ(count_of(text, kLinkReceived), 1u) << text;
  EXPECT_NE(text.find("deep link received kind=Discriminant(0)"), std::string::npos) << text;
  EXPECT_EQ(text.find("second starts cannot reach this program"), std::string::npos) << text;

  // Three arguments, then an https link: handed over but no link taken. Then a web link.
  for (std::vector<std::string> args : {std::vector<std::string>{"a", "b", "c"},
                                        std::vector<std::string>{"https://quorvel.app/mod/ab/cd"},
                                        std::vector<std::string>{"quorvel://collection/abc?src=web"}}) {
    Program second(home, args);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_exit(30s), std::optional<int>(0)) << read_file(home.root / "output.txt");
  }
  text = wait_for_log(log, [](const std::string& t) { return count_of(t, kLinkReceived) >= 2; });
  EXPECT_EQ(count_of(text, kLinkReceived), 2u) << text;
  EXPECT_NE(text.find("deep link received kind=Discriminant(3)"), std::string::npos) << text;
  EXPECT_EQ(first.wait_exit(0ms), std::nullopt) << read_file(home.root / "output.txt");  // the first still runs
}

TEST(ProgramStart, ALibraryThatCannotOpenStillOpensTheWindowWithoutBackgroundWork) {
  Home home;
  {
    std::ofstream garbage(home.data() / "library.db", std::ios::binary);
    garbage << std::string(8192, '\x5a');
  }
  const auto log = home.data() / "logs" / "quorvel.log";
  Program program(home, {});
  ASSERT_TRUE(program.started());
  auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
  ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
  EXPECT_NE(text.find("the real backend couldn't start: "), std::string::npos) << text;
  // The start-up work of an open library (its snapshot, deploy recovery, build checks) never ran.
  EXPECT_EQ(text.find("library.db snapshot"), std::string::npos) << text;
  EXPECT_EQ(text.find("deploy recovery"), std::string::npos) << text;
  EXPECT_EQ(program.wait_exit(0ms), std::nullopt);
}

TEST(ProgramStart, TheDemoSaysSoAndOpensItsWindow) {
  Home home;
  const auto log = home.data() / "demo" / "logs" / "quorvel.log";
  Program program(home, {"--demo"});
  ASSERT_TRUE(program.started());
  auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
  EXPECT_NE(text.find("[qv_app][INFO] starting Quorvel VI version="), std::string::npos) << text;
  EXPECT_NE(text.find(" demo=true "), std::string::npos) << text;
  // The demo runs the whole window over its own data.
  ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
  EXPECT_EQ(program.wait_exit(0ms), std::nullopt);
}

// A crash of the running program leaves an app crash report in the data folder's "crash-reports",
// consented by the default settings; the next start sends it to the web service and marks it sent.
TEST(ProgramStart, ACrashLeavesAReportThatTheNextStartSends) {
  Home home;
  const auto log = home.data() / "logs" / "quorvel.log";
  const auto reports = home.data() / "crash-reports";
  const auto report_files = [&] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reports, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("crash-") && name.ends_with(".json")) out.push_back(entry.path());
    }
    return out;
  };
  {
    Program program(home, {});
    ASSERT_TRUE(program.started());
    auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
    program.signal(SIGSEGV);
    EXPECT_EQ(program.wait_exit(30s), std::optional<int>(128 + SIGSEGV)) << read_file(home.root / "output.txt");
  }
  const auto written = report_files();
  ASSERT_EQ(written.size(), 1u) << read_file(home.root / "output.txt");
  const std::string report = read_file(written[0]);
  EXPECT_NE(report.find(R"("kind": "panic")"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("message": "SIGSEGV")"), std::string::npos) << report;
  EXPECT_NE(report.find(std::string(R"("appVersion": ")") + QV_PROGRAM_VERSION + "\""), std::string::npos) << report;
  EXPECT_NE(report.find(R"("consent": true)"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("upload": "pending")"), std::string::npos) << report;

  // The next start, with a web service on this machine.
  httplib::Server api;
  std::mutex mutex;
  std::vector<std::string> bodies;
  api.Post("/v1/crash-reports", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    bodies.push_back(req.body);
    res.status = 201;
  });
  const int port = api.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { api.listen_after_bind(); });
  home.api = "http://127.0.0.1:" + std::to_string(port);
  Program again(home, {});
  ASSERT_TRUE(again.started());
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end && read_file(written[0]).find(R"("upload": "sent")") == std::string::npos) {
    std::this_thread::sleep_for(50ms);
  }
  api.stop();
  serving.join();
  EXPECT_NE(read_file(written[0]).find(R"("upload": "sent")"), std::string::npos)
      << read_file(written[0]) << read_file(log);
  std::lock_guard lock(mutex);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find(R"("kind":"panic")"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[0].find(R"("message":"SIGSEGV")"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[0].find(std::string(R"("appVersion":")") + QV_PROGRAM_VERSION + "\""), std::string::npos) << bodies[0];
}

// The remote control of the window is for tests only: the argument alone, as a link or a desktop
// entry could pass it, leaves it off and says so.
TEST(ProgramStart, AutomationIsRefusedWithoutTheTestEnvironment) {
  if (!QV_TEST_AUTOMATION) GTEST_SKIP() << "a build without the automation mode does not know the argument";
  Home home;
  const auto log = home.data() / "demo" / "logs" / "quorvel.log";
  Program program(home, {"--demo", "--automation"});
  ASSERT_TRUE(program.started());
  auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
  ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
  EXPECT_NE(text.find("automation refused"), std::string::npos) << text;
  EXPECT_EQ(text.find("automation is on"), std::string::npos) << text;
}

// WebKit opens the page's inspector on a port of this machine, to whoever reaches it, when one of
// its inspector variables is set; WebKitWebDriver sets one for every program it starts. Outside
// automation the program takes them out of its environment before the window starts and says so:
// no port listens. In automation mode the driver's port stays, as the driver reaches the window
// through it (which also shows that the check below sees a listening inspector).
TEST(ProgramStart, TheInspectorVariablesOpenNoPortOutsideAutomation) {
  struct Case {
    std::string variable;
    std::vector<std::string> args;
    std::vector<std::string> extra;
    bool listening;
  };
  std::vector<Case> cases = {
      {"WEBKIT_INSPECTOR_SERVER", {"--demo"}, {}, false},
      {"WEBKIT_INSPECTOR_HTTP_SERVER", {"--demo"}, {}, false},
      {"WEBKIT_INSPECTOR_HTTP_SERVER", {}, {}, false},
      // A start that asks for automation but does not get it.
      {"WEBKIT_INSPECTOR_HTTP_SERVER", {"--demo"}, {"QUORVEL_TEST_AUTOMATION=1"}, false},
  };
  // A build without the automation mode does not know its argument.
  if (QV_TEST_AUTOMATION) {
    cases.push_back({"WEBKIT_INSPECTOR_SERVER", {"--demo", "--automation"}, {}, false});
    cases.push_back({"WEBKIT_INSPECTOR_SERVER", {"--demo", "--automation"}, {"QUORVEL_TEST_AUTOMATION=1"}, true});
  }
  for (const auto& c : cases) {
    Home home;
    const int port = free_loopback_port();
    const std::string variables = c.variable + "=127.0.0.1:" + std::to_string(port);
    home.extra = c.extra;
    home.extra.push_back(variables);
    const bool demo = !c.args.empty() && c.args[0] == "--demo";
    const auto log = (demo ? home.data() / "demo" : home.data()) / "logs" / "quorvel.log";
    Program program(home, c.args);
    ASSERT_TRUE(program.started());
    const auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
    // The inspector's server starts with the web context, before the page loads.
    EXPECT_EQ(listens(program.pid(), port), c.listening) << variables << " " << text;
    const bool said = text.find("the WebKit inspector stays closed: its variables were removed from the environment "
                                "variables=" + c.variable) != std::string::npos;
    EXPECT_EQ(said, !c.listening) << variables << " " << text;
  }
}

// The automation mode exists only in builds made with it (the end-to-end tests' build): a build
// without it does not know the argument and refuses the environment, and the program holds nothing
// that lets WebKit accept a WebDriver.
TEST(ProgramStart, OnlyABuildWithTheAutomationModeCanBeDriven) {
  const bool can_allow = read_file(QV_PROGRAM).find("webkit_web_context_set_automation_allowed") != std::string::npos;
  EXPECT_EQ(can_allow, QV_TEST_AUTOMATION != 0) << "WebKit's automation switch in the program";
  {
    Home home;
    home.extra = {"QUORVEL_TEST_AUTOMATION=1"};
    Program program(home, {"--demo", "--automation"}, true);
    ASSERT_TRUE(program.started());
    if (QV_TEST_AUTOMATION) {
      const auto log = home.data() / "demo" / "logs" / "quorvel.log";
      auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
      ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "errors.txt");
      EXPECT_NE(text.find("automation is on"), std::string::npos) << text;
    } else {
      // The argument alone means nothing to this build: the window opens, the log says why.
      const auto log = home.data() / "demo" / "logs" / "quorvel.log";
      auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
      ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "errors.txt");
      EXPECT_NE(text.find("automation refused: this build has no automation mode"), std::string::npos) << text;
    }
  }
  if (!QV_TEST_AUTOMATION) {
    // The environment alone opens the window, and the log says why automation stays off.
    Home home;
    home.extra = {"QUORVEL_TEST_AUTOMATION=1"};
    const auto log = home.data() / "demo" / "logs" / "quorvel.log";
    Program program(home, {"--demo"});
    ASSERT_TRUE(program.started());
    auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
    EXPECT_NE(text.find("automation refused: this build has no automation mode"), std::string::npos) << text;
    EXPECT_EQ(text.find("automation is on"), std::string::npos) << text;
  }
}

// Starts that end at once: no display to open the window on. Each says so on standard error with
// its exit status, none is taken for a crash, and none writes anything: no data folder, no desktop
// entry.
TEST(ProgramStart, StartsThatEndAtOnceSaySoWithoutACrashReport) {
  struct Case {
    std::vector<std::string> args;
    bool display;
    int status;
    std::string_view out;  // in standard output
    std::string_view err;  // in standard error
  };
  const std::vector<Case> cases{
      {{}, false, 1, "", "Quorvel VI needs a graphical desktop session"},
      {{"--demo"}, false, 1, "", "cannot open a display"},
      {{"--help"}, false, 1, "", "Quorvel VI needs a graphical desktop session"},
  };
  for (const auto& c : cases) {
    Home home;
    fs::remove_all(home.data());
    home.display = c.display;
    Program program(home, c.args, true);
    ASSERT_TRUE(program.started());
    const std::string what = c.args.empty() ? "(no arguments)" : c.args.front() + " ...";
    EXPECT_EQ(program.wait_exit(30s), std::optional<int>(c.status)) << what;
    const std::string out = read_file(home.root / "output.txt");
    const std::string err = read_file(home.root / "errors.txt");
    if (!c.out.empty()) {
      EXPECT_NE(out.find(c.out), std::string::npos) << what << ": " << out;
    }
    if (!c.err.empty()) {
      EXPECT_NE(err.find(c.err), std::string::npos) << what << ": " << err;
    }
    if (c.status == 0) {
      EXPECT_EQ(err, "") << what;
    }
    EXPECT_EQ(err.find("panic"), std::string::npos) << what << ": " << err;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(home.data() / "crash-reports", ec) && !fs::is_empty(home.data() / "crash-reports", ec))
        << what;
    EXPECT_FALSE(fs::exists(home.data() / "demo" / "crash-reports", ec) &&
                 !fs::is_empty(home.data() / "demo" / "crash-reports", ec))
        << what;
    EXPECT_FALSE(fs::exists(home.data(), ec)) << what;
    EXPECT_FALSE(fs::exists(home.root / "home" / ".local" / "share" / "applications", ec)) << what;
  }
}

// A data folder that cannot be made (a file stands in its place) stops the start as an application
// that cannot be built: exit code 101, the reason on standard error, no window and nothing written.
TEST(ProgramStart, ADataFolderThatCannotBeMadeStopsWithExitCode101) {
  Home home;
  fs::remove_all(home.data());
  { std::ofstream(home.data()) << "not a folder"; }
  Program program(home, {}, true);
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_exit(30s), std::optional<int>(101)) << read_file(home.root / "output.txt");
  const std::string err = read_file(home.root / "errors.txt");
  EXPECT_NE(err.find("building the application failed: cannot create the data folder"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_regular_file(home.data()));
}

// The command line is taken as it comes: arguments the program has no use for, in any place and
// whatever they look like, neither end the start nor print anything; the window opens as it does
// without them.
TEST(ProgramStart, ArgumentsOfNoUseToTheProgramStillOpenTheWindow) {
  const std::vector<std::vector<std::string>> cases{
      {"--demo", "--frobnicate"},
      {"--demo", "--help"},
      {"--version", "--demo"},
      {"--demo", "-x", "not-a-link"},
  };
  for (const auto& args : cases) {
    Home home;
    const auto log = home.data() / "demo" / "logs" / "quorvel.log";
    Program program(home, args, true);
    ASSERT_TRUE(program.started());
    std::string what;
    for (const auto& arg : args) what += arg + " ";
    auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    EXPECT_NE(text.find(kWindowLoaded), std::string::npos) << what << read_file(home.root / "errors.txt");
    EXPECT_EQ(program.wait_exit(0ms), std::nullopt) << what;
    EXPECT_EQ(read_file(home.root / "errors.txt").find("Usage: quorvel"), std::string::npos) << what;
    EXPECT_EQ(read_file(home.root / "output.txt").find("Usage: quorvel"), std::string::npos) << what;
  }
}

// A data folder the program makes is the user's alone: every folder in it 0700, every file 0600
// (the library, the log, the installation id, a crash report), whatever the umask allows. (The
// definition cache is written once a definition is fetched, not at a first start.) The programs it starts get only the absolute folders of its PATH.
TEST(ProgramStart, AFreshDataFolderIsTheUsersAlone) {
  Home home;
  fs::remove_all(home.data());
  const char* inherited = std::getenv("PATH");
  home.path = std::string("bin::") + (inherited ? inherited : "/usr/bin:/bin");
  const mode_t before = ::umask(022);
  const auto log = home.data() / "logs" / "quorvel.log";
  {
    Program program(home, {});
    ::umask(before);
    ASSERT_TRUE(program.started());
    auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
    EXPECT_NE(text.find("PATH keeps only its absolute folders for the programs this one starts"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("other users of this computer can open the data folder"), std::string::npos) << text;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && !fs::exists(home.data() / "install-id")) std::this_thread::sleep_for(50ms);
    program.signal(SIGSEGV);
    EXPECT_EQ(program.wait_exit(30s), std::optional<int>(128 + SIGSEGV)) << read_file(home.root / "output.txt");
  }
  struct stat st {};
  ASSERT_EQ(::stat(home.data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::vector<std::string> seen;
  for (auto it = fs::recursive_directory_iterator(home.data()); it != fs::recursive_directory_iterator(); ++it) {
    const auto relative = it->path().lexically_relative(home.data()).string();
    if (relative == "webview") {
      // What WebKit keeps below the page's folder is of its own making.
      it.disable_recursion_pending();
    }
    ASSERT_EQ(::lstat(it->path().c_str(), &st), 0) << relative;
    if (S_ISLNK(st.st_mode)) continue;
    const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
    EXPECT_EQ(st.st_mode & 07777, expected) << relative << " is " << std::oct << (st.st_mode & 07777);
    seen.push_back(relative);
  }
  for (const char* made : {"library.db", "install-id", "logs", "logs/quorvel.log", "crash-reports"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), made), seen.end()) << made << " was not made";
  }
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& p) { return p.starts_with("crash-reports/crash-"); }));
}

// A data folder an earlier version left open to others (its folder, logs and log files, the
// library with its journal files and copies, the installation id) is made the user's alone at the
// next start, and one line says so; a link in it is not followed.
TEST(ProgramStart, AnOpenDataFolderIsMadePrivateAndTheLogSaysSo) {
  Home home;
  const auto log = home.data() / "logs" / "quorvel.log";
  {
    Program first(home, {});
    ASSERT_TRUE(first.started());
    auto text = wait_for_log(log, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    ASSERT_NE(text.find(kWindowLoaded), std::string::npos) << text << read_file(home.root / "output.txt");
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && !fs::exists(home.data() / "install-id")) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(home.data() / "library.db"));
    ASSERT_TRUE(fs::exists(home.data() / "install-id"));
  }
  // A reader that opened the log before, as an old `tail -f` did.
  const int reader = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // As the earlier version left it.
  const std::vector<std::pair<std::string, mode_t>> opened{
      {"", 0755}, {"logs", 0755}, {"logs/quorvel.log", 0644}, {"logs/quorvel_2025-01-01_00-00-00.log", 0644},
      {"library.db", 0644}, {"library.db.bak-v4-20250101T000000000Z", 0644}, {"install-id", 0664}};
  std::ofstream(home.data() / "logs" / "quorvel_2025-01-01_00-00-00.log") << "an old log\n";
  fs::copy_file(home.data() / "library.db", home.data() / "library.db.bak-v4-20250101T000000000Z");
  std::ofstream(home.root / "elsewhere") << "not the program's";
  ::chmod((home.root / "elsewhere").c_str(), 0644);
  fs::create_symlink(home.root / "elsewhere", home.data() / "library.db.link");
  for (const auto& [name, mode] : opened) ASSERT_EQ(::chmod((home.data() / name).c_str(), mode), 0) << name;

  Program program(home, {});
  ASSERT_TRUE(program.started());
  auto text = wait_for_log(log, [](const std::string& t) { return count_of(t, kWindowLoaded) >= 2; });
  ASSERT_EQ(count_of(text, kWindowLoaded), 2u) << text << read_file(home.root / "output.txt");
  const std::string second = text.substr(text.rfind("starting Quorvel VI"));
  EXPECT_EQ(count_of(second, "other users of this computer could read the data folder; it is private now"), 1u) << second;
  EXPECT_NE(second.find("changed=the folder, logs, "), std::string::npos) << second;
  EXPECT_EQ(text.find("other users of this computer can open the data folder"), std::string::npos) << text;
  for (const auto& [name, mode] : opened) {
    struct stat st {};
    ASSERT_EQ(::stat((home.data() / name).c_str(), &st), 0) << name;
    const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
    EXPECT_EQ(st.st_mode & 07777, expected) << name << " is " << std::oct << (st.st_mode & 07777);
  }
  struct stat st {};
  ASSERT_EQ(::stat((home.root / "elsewhere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(home.data() / "logs" / "quorvel_2025-01-01_00-00-00.log"), "an old log\n");
  // The reader sees the first start's lines, and nothing of the second.
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(count_of(seen, "starting Quorvel VI"), 1u) << seen;
  EXPECT_EQ(seen.find("changed=the folder, logs, "), std::string::npos) << seen;
}

// A data folder other users can change (everyone may write it, an ACL entry lets another user
// write it, another user owns it, or, without a home, another user made it first in the temporary
// folder) is not used: standard error says which folder and what to do, the window still opens,
// and nothing of the folder is read or written. Its config.json names a web service on this
// machine, which hears nothing.
TEST(ProgramStart, ADataFolderOtherUsersCanChangeIsNotUsed) {
  const bool root = ::geteuid() == 0;
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    std::string name;
    bool needs_root;
    bool home_folders;
    // Arranges the folder below the home's root; gives the data folder.
    std::function<fs::path(const fs::path& root)> arrange;
    std::string because;
  };
  const std::vector<Case> cases{
      {"everyone may write it", false, true,
       [](const fs::path& r) {
         fs::permissions(r / "data", fs::perms::all);
         return r / "data";
       },
       "other users can write to"},
      {"an ACL entry lets another user write it", false, true,
       [](const fs::path& r) {
         EXPECT_EQ(std::system(("setfacl -m u:nobody:rwx '" + (r / "data").string() + "'").c_str()), 0);
         return r / "data";
       },
       "through its ACL entry user:nobody:rwx"},
      {"another user owns it", true, true,
       [](const fs::path& r) {
         EXPECT_EQ(::chown((r / "data").c_str(), 65534, 65534), 0);
         return r / "data";
       },
       "belongs to another user"},
      {"without a home, another user made it first in the temporary folder", true, false,
       [&uid](const fs::path& r) {
         const fs::path made = r / "tmp" / ("quorvel-" + uid);
         fs::create_directories(made / "Quorvel");
         fs::permissions(r / "tmp", fs::perms::all | fs::perms::sticky_bit);
         for (const auto& p : {made, made / "Quorvel"}) {
           fs::permissions(p, fs::perms::all);
           EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }
         return made / "Quorvel";
       },
       "belongs to another user"},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) continue;
    Home home;
    httplib::Server api;
    std::atomic<int> heard{0};
    api.set_pre_routing_handler([&heard](const httplib::Request&, httplib::Response& res) {
      ++heard;
      res.status = 404;
      return httplib::Server::HandlerResponse::Handled;
    });
    const int port = api.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { api.listen_after_bind(); });
    home.api = "";
    home.home_folders = c.home_folders;
    if (!c.home_folders) home.extra = {"TMPDIR=" + (home.root / "tmp").string()};
    const fs::path data = c.arrange(home.root);
    std::ofstream(data / "config.json") << R"({"apiUrl": "http://127.0.0.1:)" << port << R"(", "demo": true})";
    std::ofstream(data / "library.db") << std::string(4096, 'q');
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(data)) before.push_back(entry.path().string());

    Program program(home, {}, true);
    ASSERT_TRUE(program.started()) << c.name;
    const auto output = home.root / "output.txt";
    auto text = wait_for_log(output, [](const std::string& t) { return t.find(kWindowLoaded) != std::string::npos; });
    EXPECT_NE(text.find(kWindowLoaded), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("the data folder is not used"), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("the real backend couldn't start: The data folder "), std::string::npos) << c.name << ": " << text;
    const std::string errors = read_file(home.root / "errors.txt");
    EXPECT_NE(errors.find("quorvel: The data folder " + data.string() + " can't be used safely: "), std::string::npos)
        << c.name << ": " << errors;
    EXPECT_NE(errors.find(c.because), std::string::npos) << c.name << ": " << errors;
    EXPECT_NE(errors.find("QUORVEL_DATA_DIR"), std::string::npos) << c.name << ": " << errors;
    EXPECT_EQ(program.wait_exit(0ms), std::nullopt) << c.name;
    program.signal(SIGKILL);
    program.wait_exit(30s);
    api.stop();
    serving.join();
    EXPECT_EQ(heard.load(), 0) << c.name;
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(data)) after.push_back(entry.path().string());
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(read_file(data / "library.db"), std::string(4096, 'q')) << c.name;
  }
  if (!root) GTEST_SKIP() << "the folders of another user take root";
}

}  // namespace
