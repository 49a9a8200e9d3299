#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/output/Prompter.h"
#include "tests/support/ScratchFolder.h"

namespace qv::test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Sets an environment variable for the length of a scope, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Answers the questions as scripted and remembers what was shown and asked, in order.
// `log` interleaves everything the user saw with what the desktop was asked to do.
class ScriptedPrompter : public Prompter {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> log;
  std::deque<bool> yesNoAnswers;
  std::deque<int> overwriteAnswers;
  std::string overwriteCaption;
  std::string overwriteText;
  int overwriteAsked = 0;
  std::vector<bool> busy;

  void ShowMessage(std::string_view text) override {
    messages.emplace_back(text);
    log.push_back("message: " + std::string(text));
  }
  bool AskYesNo(std::string_view question) override {
    log.push_back("ask: " + std::string(question));
    if (yesNoAnswers.empty()) {
      ADD_FAILURE() << "unexpected question: " << question;
      return false;
    }
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  int AskOverwrite(std::string_view caption, std::string_view text) override {
    ++overwriteAsked;
    overwriteCaption = caption;
    overwriteText = text;
    log.push_back("overwrite dialog");
    if (overwriteAnswers.empty()) {
      ADD_FAILURE() << "unexpected output-exists dialog";
      return kCancel;
    }
    const int answer = overwriteAnswers.front();
    overwriteAnswers.pop_front();
    return answer;
  }
  void SetBusy(bool on) override { busy.push_back(on); }
};

// Returns the scripted paths in turn (nothing once they run out) and remembers how it
// was asked.
class ScriptedChooser : public FileChooser {
 public:
  std::deque<std::optional<fs::path>> answers;
  int asked = 0;
  std::string title, extension, initialName;

  std::optional<fs::path> ChooseSaveFile(std::string_view t, std::string_view e,
                                         std::string_view i) override {
    ++asked;
    title = t;
    extension = e;
    initialName = i;
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Desktop services that never touch the desktop: each call is logged, waits only
// record their length, and the answers are fixed by the test.
struct RecordingDesktop {
  std::vector<std::string>* log = nullptr;
  std::vector<fs::path> openedFiles;
  std::vector<fs::path> openedPages;
  std::vector<std::string> raisedTitles;
  std::vector<long long> waits;  // milliseconds
  bool openFileWorks = true;
  bool openPageWorks = true;
  bool raiseWorks = true;
  // Called after each wait is recorded, with the number of waits so far.
  std::function<void(int)> afterWait;
  std::function<void(const fs::path&)> onOpenFile;

  DesktopServices Services() {
    DesktopServices s;
    s.openFile = [this](const fs::path& p) {
      openedFiles.push_back(p);
      if (onOpenFile) onOpenFile(p);
      return openFileWorks;
    };
    s.openPage = [this](const fs::path& p) {
      openedPages.push_back(p);
      if (log) log->push_back("open page");
      return openPageWorks;
    };
    s.raiseWindow = [this](std::string_view title) {
      raisedTitles.emplace_back(title);
      return raiseWorks;
    };
    s.sleep = [this](std::chrono::milliseconds ms) {
      waits.push_back(ms.count());
      if (log) log->push_back("wait " + std::to_string(ms.count()));
      if (afterWait) afterWait(static_cast<int>(waits.size()));
    };
    return s;
  }
};

// A stand-in for the output viewer: a socket bound to an ephemeral port of 127.0.0.1.
// Until Listen is called, connections to it are refused.
class TestViewer {
 public:
  TestViewer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~TestViewer() { ::close(fd_); }
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;

  std::uint16_t port() const { return port_; }
  void Listen() { ASSERT_EQ(::listen(fd_, 4), 0); }

  // Everything the next connection sent, up to its end. Gives up (and fails the test)
  // when no connection is waiting, so a broken client cannot hang the test.
  std::string ReceiveOne() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) {
      ADD_FAILURE() << "no connection reached the test viewer";
      return {};
    }
    const int client = ::accept(fd_, nullptr, nullptr);
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    return bytes;
  }
  // True when a connection is waiting to be accepted.
  bool HasPendingConnection() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qv::test
