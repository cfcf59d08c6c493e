#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ReadNSPipe.h"
#include "platform/process/Subprocess.h"
#include "support/LogCapture.h"
#include "support/TimeScale.h"

namespace osmi {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInterrupted =
    "+[ReadNSPipe availableDataOrError:]:Exception:*** -[NSConcreteFileHandle availableData]: "
    "Interrupted system call";

// Both ends of a pipe, closed when the test is done with them.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  int readEnd() const { return fds[0]; }
  int writeEnd() const { return fds[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }
  void write(const std::string& bytes) const {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Returns once the reader has taken everything written, so that the next
  // write arrives as a chunk of its own.
  void waitUntilDrained() const {
    for (int i = 0; i < 5000; ++i) {
      int pending = 0;
      if (::ioctl(fds[0], FIONREAD, &pending) == 0 && pending == 0) {
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "reader never drained the pipe";
  }

 private:
  void closeEnd(int end) {
    if (fds[end] >= 0) {
      ::close(fds[end]);
      fds[end] = -1;
    }
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

std::vector<std::string> exceptionLines(const std::string& log) {
  std::vector<std::string> result;
  for (const auto& line : lines(log)) {
    if (line.find(":Exception:") != std::string::npos) {
      result.push_back(line);
    }
  }
  return result;
}

// Reads a real child's standard output the way the installer does. A
// bounded child is killed after two minutes (far more than reading to the
// end takes, even under a sanitizer on a loaded machine), which shows as a
// failed exit.
std::string readChild(const std::string& script, ReadNSPipe& reader, bool bounded = false) {
  platform::SpawnOptions options;
  options.standardOutput = platform::ChildOutput::kPipe;
  std::vector<std::string> argv = {"/bin/sh", "-c", script};
  if (bounded) {
    const auto limit = testing::scaledLimit(std::chrono::seconds(120));
    argv.insert(argv.begin(), {"/usr/bin/timeout", std::to_string(limit.count())});
  }
  auto child = platform::Subprocess::spawn(argv, options);
  EXPECT_TRUE(child.has_value());
  if (!child) {
    return {};
  }
  std::string text = reader.readAvailableDataFromFileHandle(child->standardOutput());
  EXPECT_EQ(child->wait(), 0);
  return text;
}

TEST(ReadNSPipe, ReadsAChildsOutputToItsEnd) {
  struct Case {
    const char* name;
    std::string script;
    std::string expected;
  };
  const std::string big(200000, 'x');  // several reads and more than a pipe holds
  const Case cases[] = {
      {"silent child gives the empty text", "exit 0", ""},
      {"chunks joined in order, nothing between them",
       "printf 'one\\n'; sleep 0.05; printf 'two'; sleep 0.05; printf ' three\\n'",
       "one\ntwo three\n"},
      {"more than one read holds", "head -c 200000 /dev/zero | tr '\\000' x", big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadNSPipe reader;
    EXPECT_FALSE(reader.outputString().has_value());
    EXPECT_EQ(readChild(c.script, reader), c.expected);
    EXPECT_EQ(reader.outputString(), c.expected);
  }
}

TEST(ReadNSPipe, AppendsToTextItAlreadyHolds) {
  ReadNSPipe reader;
  reader.setOutputString("before:");
  EXPECT_EQ(readChild("printf first", reader), "before:first");
  // A second read on the same reader goes on from there.
  EXPECT_EQ(readChild("printf ,second", reader), "before:first,second");
}

// The peak resident size of this process since the last reset, in bytes;
// absent where /proc does not tell.
std::optional<long> resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";  // resets VmHWM
  clear.close();
  return clear ? std::optional<long>(0) : std::nullopt;
}
std::optional<long> peakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6)) * 1024;
    }
  }
  return std::nullopt;
}

TEST(ReadNSPipe, KeepsAtMostItsCapOfAChildsOutputAndReadsOnToTheEnd) {
  constexpr std::size_t kCap = ReadNSPipe::kMaxOutputSize;
  struct Case {
    const char* name;
    std::string before;  // outputString set beforehand
    std::string script;
    std::string expected;
  };
  const std::string eAcute = "\xC3\xA9";
  std::string halves;  // "x" then as many whole two-byte characters as fit
  halves += 'x';
  while (halves.size() + 2 <= kCap) {
    halves += eAcute;
  }
  const Case cases[] = {
      {"100 MB of output", "", "head -c 104857600 /dev/zero | tr '\\000' a",
       std::string(kCap, 'a')},
      {"no character is cut at the cap", "",
       "printf x; yes \"$(printf '\\303\\251')\" | tr -d '\\n' | head -c 4000000", halves},
      {"text held beforehand counts", std::string(kCap - 3, 'b'), "printf 'cdef'",
       std::string(kCap - 3, 'b') + "cde"},
      {"nothing after a gap", std::string(kCap - 1, 'b'), "printf '\\303\\251z'",
       std::string(kCap - 1, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadNSPipe reader;
    if (!c.before.empty()) {
      reader.setOutputString(c.before);
    }
// The sanitizer's quarantine keeps freed chunks resident.
#ifdef OSMI_SANITIZED
    constexpr bool kMeasurable = false;
#else
    constexpr bool kMeasurable = true;
#endif
    const bool measured = resetPeakMemory().has_value() && kMeasurable;
    // readChild also sees the child exit 0: a reader that stopped reading
    // would have left it blocked on a full pipe until the time-out.
    const std::string text = readChild(c.script, reader, true);
    EXPECT_EQ(text.size(), c.expected.size());
    EXPECT_TRUE(text == c.expected);
    const auto peak = peakMemory();
    if (measured && peak) {
      EXPECT_LT(*peak, 48L << 20);
    }
  }
}

TEST(ReadNSPipe, OtherReadFailureEndsTheReadWithWhatItHas) {
  Pipe pipe;
  testing::LogCapture logs;
  // Reading the write end fails with EBADF.
  const auto chunk = ReadNSPipe::availableDataOrError(pipe.writeEnd());
  ReadNSPipe reader;
  reader.setOutputString("kept");
  const std::string text = reader.readAvailableDataFromFileHandle(pipe.writeEnd());
  const std::string log = logs.take();

  EXPECT_FALSE(chunk.has_value());
  EXPECT_EQ(text, "kept");
  const std::string expected =
      "+[ReadNSPipe availableDataOrError:]:Exception:*** -[NSConcreteFileHandle availableData]: "
      "Bad file descriptor";
  EXPECT_EQ(exceptionLines(log), std::vector<std::string>(2, expected));
}

std::atomic<int> signalsHandled{0};
extern "C" void countSignal(int) { ++signalsHandled; }

// Returns once the thread has handled `handled` signals and waits in
// read() on fd again, so that the next signal interrupts a read; where that
// cannot be seen, after a pause.
void waitUntilReadingAgain([[maybe_unused]] const std::atomic<long>& thread,
                           [[maybe_unused]] int fd, [[maybe_unused]] int handled) {
#if defined(__linux__)
  const auto until = std::chrono::steady_clock::now() + testing::scaledLimit(30s);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream state("/proc/self/task/" + std::to_string(thread.load()) + "/syscall");
    long number = -1;
    std::string argument;
    if (signalsHandled == handled && thread.load() > 0 && state >> number >> argument &&
        number == SYS_read && std::stol(argument, nullptr, 16) == fd) {
      return;
    }
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "the reader never waited in read() again";
#else
  std::this_thread::sleep_for(30ms);
#endif
}

TEST(ReadNSPipe, InterruptedReadIsRetriedWithoutLosingData) {
  // Without SA_RESTART a signal makes the blocked read fail with EINTR.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = countSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Pipe pipe;
  std::string text;
  testing::LogCapture logs;
  std::atomic<long> readerId{0};
  std::thread readerThread([&] {
#if defined(__linux__)
    readerId = ::syscall(SYS_gettid);
#endif
    ReadNSPipe reader;
    text = reader.readAvailableDataFromFileHandle(pipe.readEnd());
  });
  pipe.write("before ");
  pipe.waitUntilDrained();
  constexpr int kSignals = 3;
  signalsHandled = 0;
  for (int i = 0; i < kSignals; ++i) {
    waitUntilReadingAgain(readerId, pipe.readEnd(), i);
    ::pthread_kill(readerThread.native_handle(), SIGUSR1);
  }
  // Written to a read that waits, the text does not race the last signal.
  waitUntilReadingAgain(readerId, pipe.readEnd(), kSignals);
  pipe.write("after");
  pipe.closeWrite();
  readerThread.join();
  const std::string log = logs.take();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(text, "before after");
  // One line per interrupted read. Where the wait in read() cannot be
  // seen, a signal may land between two reads and interrupt nothing.
  const auto interruptions = exceptionLines(log);
#if defined(__linux__)
  EXPECT_EQ(interruptions.size(), static_cast<size_t>(kSignals)) << log;
#else
  EXPECT_GE(interruptions.size(), 1u) << log;
  EXPECT_LE(interruptions.size(), static_cast<size_t>(kSignals)) << log;
#endif
  for (const auto& line : interruptions) {
    EXPECT_EQ(line, kInterrupted);
  }
}

TEST(ReadNSPipe, DecodesEachChunkAsUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // each reaches the reader by itself
    std::string expected;
  };
  const Case cases[] = {
      {"valid text passes unchanged",
       {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      {"NUL bytes are kept", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
      {"euro sign split 2+1", {"x\xE2\x82", "\xAC"}, "x\xE2\x82\xAC"},
      {"four-byte character split 1+3", {"\xF0", "\x9F\x98\x80!"}, "\xF0\x9F\x98\x80!"},
      {"split over three reads", {"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
      {"stray byte between valid text",
       {"a\xFF"
        "b"},
       "a" + fffd + "b"},
      {"lone continuation byte", {"\x80z"}, fffd + "z"},
      {"cut-off character at the end of input", {"ab\xE2\x82"}, "ab" + fffd},
      {"cut-off character before a plain one",
       {"\xE2\x82"
        "A"},
       fffd + "A"},
      {"held-back start that the next chunk breaks", {"\xE2", "A"}, fffd + "A"},
      {"overlong form", {"\xC0\xAF"}, fffd + fffd},
      {"surrogate", {"\xED\xA0\x80"}, fffd + fffd + fffd},
      {"above U+10FFFF", {"\xF4\x90\x80\x80"}, fffd + fffd + fffd + fffd},
      {"text after a bad chunk is still read", {"\xFF", "tail"}, fffd + "tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    std::thread writer([&] {
      for (const auto& chunk : c.chunks) {
        pipe.write(chunk);
        pipe.waitUntilDrained();
      }
      pipe.closeWrite();
    });
    ReadNSPipe reader;
    const std::string text = reader.readAvailableDataFromFileHandle(pipe.readEnd());
    writer.join();
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace osmi
