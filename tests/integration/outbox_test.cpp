// Store and forward through the C ABI: every sale report is kept before it is
// sent, delivered at least once and in order within its order, even when the
// host or the sender is killed half-way, and an outbox that cannot be used
// never stops a report the service can take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "end_to_end.hpp"
#include "testkit/testkit.hpp"

using ::testing::HasSubstr;
using ::testing::Not;

namespace calltest {
namespace {

namespace fs = std::filesystem;

class Outbox : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    ASSERT_EQ(LumirexSetOutbox(file_.c_str()), 0);
    CopyDemoSaleTo("003");  // till 002 has a sale of its own
  }
  void TearDown() override {
    LumirexSetOutbox(nullptr);
    LumirexSetOutboxLimit(10000);
    EndToEnd::TearDown();
  }

  // Reports the sale of a till; true when the outbox kept it.
  bool Kept(const std::string& operation, const std::string& till) {
    const Outcome outcome = Call(Sale(operation, kBranch, till, kSequence), 2);
    EXPECT_FALSE(outcome.returned);
    return outcome.last.queued == 1 &&
           outcome.lastMessage.find("kept in the outbox; it will be sent again") !=
               std::string::npos;
  }

  // The paths the service received, in order.
  std::vector<std::string> Received() const {
    std::vector<std::string> paths;
    for (const auto& entry : sandbox_.Journal()) {
      if (entry.document.find("<orderId>") == std::string::npos) continue;
      paths.push_back(entry.path + " " + entry.document.substr(entry.document.find("<orderId>")));
    }
    return paths;
  }

  std::string file_ = (base_.path() / "outbox.sqlite").string();
};

TEST_F(Outbox, ReportsMadeWhileTheServiceIsDownAreDeliveredOnceAndInOrder) {
  const int port = sandbox_.Port();
  sandbox_.Stop();
  EXPECT_TRUE(Kept("VENDA", "001"));
  EXPECT_TRUE(Kept("VENDA", "002"));
  EXPECT_TRUE(Kept("VENDA_CANC", "001"));  // behind its sale, never ahead of it
  EXPECT_TRUE(Kept("VENDA", "003"));
  EXPECT_EQ(LumirexOutboxCount(), 4);

  sandbox_.Start(port);
  EXPECT_EQ(LumirexOutboxSend(0), 4);
  EXPECT_EQ(LumirexLastCall(nullptr, nullptr, 0), LUMIREX_OK);
  EXPECT_EQ(LumirexOutboxCount(), 0);
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_THAT(received[0], ::testing::StartsWith("/order <orderId>0001001"));
  EXPECT_THAT(received[1], ::testing::StartsWith("/order <orderId>0001002"));
  EXPECT_THAT(received[2], ::testing::StartsWith("/order/cancel <orderId>0001001"));
  EXPECT_THAT(received[3], ::testing::StartsWith("/order <orderId>0001003"));
  EXPECT_EQ(sandbox_.RecordedOrders().size(), 2u);  // 002 and 003; 001 was cancelled
  // Each resend is a block of the log of its own.
  const std::vector<std::string> log = LogTexts();
  EXPECT_EQ(std::count(log.begin(), log.end(), "FIM"), 4);
}

// Each report goes to the service it was made for, whatever service this
// process talked to since, unless support names another; the file keeps no
// password.
TEST_F(Outbox, KeptReportsGoToTheirOwnServiceUnlessToldAndKeepNoPassword) {
  lumirex::sandbox::Faults unavailable;
  unavailable.status = 503;
  sandbox_.SetFaults(unavailable);
  ASSERT_TRUE(Kept("VENDA", "001"));
  ASSERT_TRUE(Kept("VENDA", "002"));
  lumirex::sandbox::Sandbox other;  // a training service, another tenant's
  other.Start(0);
  std::vector<std::string> query = Consulta();
  query[1] = other.BaseUrl();
  ASSERT_TRUE(Call(query, 5).returned);
  sandbox_.SetFaults({});
  EXPECT_EQ(LumirexOutboxSend(0), 2);
  EXPECT_EQ(sandbox_.RecordedOrders().size(), 2u);
  EXPECT_TRUE(other.RecordedOrders().empty());

  std::vector<std::string> sale = Sale("VENDA", kBranch, "003", kSequence);
  sale[1] = "http://till:s3cr3t@127.0.0.1:9/";
  EXPECT_EQ(Call(sale, 2).last.queued, 1);
  for (const std::string& path : {file_, file_ + "-wal"}) {
    if (fs::exists(path)) {
      EXPECT_THAT(testkit::ReadFile(path), Not(HasSubstr("s3cr3t")));
    }
  }
  EXPECT_EQ(LumirexOutboxSendTo("127.0.0.1:9", 0), -1);  // no scheme: refused, nothing sent
  EXPECT_EQ(LumirexLastCall(nullptr, nullptr, 0), LUMIREX_E_INPUT);
  EXPECT_EQ(LumirexOutboxSendTo(sandbox_.BaseUrl().c_str(), 0), 1);
  EXPECT_EQ(sandbox_.RecordedOrders().size(), 3u);
  other.Stop();
}

// Which reports are kept: those a later attempt can mend, never one the
// service answered with a verdict or one no request was built for.
TEST_F(Outbox, KeepsOnlyWhatALaterAttemptCanMend) {
  lumirex::sandbox::Faults unavailable;
  unavailable.status = 503;
  lumirex::sandbox::Faults unreadable;
  unreadable.rawAnswer = "{\"success\": true}";
  lumirex::sandbox::Faults portal;
  portal.rawAnswer = "<html><body>Wi-Fi login</body></html>";
  struct Row {
    const char* name;
    lumirex::sandbox::Faults faults;
    std::string till;
    bool kept;
  };
  for (const Row& row :
       {Row{"503", unavailable, "001", true}, Row{"unreadable 200", unreadable, "002", true},
        Row{"a portal's page: no verdict", portal, "003", true},
        Row{"no such sale key part", {}, "00000000000000000", false}}) {
    SCOPED_TRACE(row.name);
    sandbox_.SetFaults(row.faults);
    const Outcome outcome = Call(Sale("VENDA", kBranch, row.till, kSequence), 2);
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.last.queued, row.kept ? 1 : 0);
  }
  sandbox_.SetFaults({});
  EXPECT_EQ(LumirexOutboxCount(), 3);
  EXPECT_EQ(LumirexOutboxSend(0), 3);
  // A verdict is final: a declined report is not kept.
  ExpectDeclined(Call(Sale("VENDA", kBranch, "003"), 2),
                 "Venda 000100305/03/2024000123 j\xE1 registrada");
  EXPECT_EQ(LumirexOutboxCount(), 0);
  // Full: nothing kept is dropped, the new report fails as without an outbox.
  ASSERT_EQ(LumirexSetOutboxLimit(1), 0);
  sandbox_.SetFaults(unavailable);
  Call(Sale("VENDA", kBranch, "001"), 2);
  const Outcome full = Call(Sale("VENDA", kBranch, "002"), 2);
  EXPECT_EQ(full.last.queued, 0);
  EXPECT_THAT(full.lastMessage, HasSubstr("is full: 1 reports wait already"));
  EXPECT_EQ(LumirexOutboxCount(), 1);
}

// A report the service always refuses (413) holds back only its own order:
// the sender goes on with the others.
TEST_F(Outbox, ARefusedReportDoesNotStopTheOthers) {
  lumirex::sandbox::Faults tooLarge;
  tooLarge.status = 413;
  sandbox_.SetFaults(tooLarge);
  for (const char* till : {"001", "002", "003"}) ASSERT_TRUE(Kept("VENDA", till));
  sandbox_.ClearJournal();
  EXPECT_EQ(LumirexOutboxSend(0), 0);
  EXPECT_EQ(sandbox_.Journal().size(), 3u);  // each tried, none stopped the rest
  EXPECT_EQ(LumirexLastCall(nullptr, nullptr, 0), LUMIREX_E_HTTP);
  sandbox_.SetFaults({});
  EXPECT_EQ(LumirexOutboxSend(0), 3);
}

// An outbox that cannot be used never stops a report: it goes out without it,
// with one line in the log; only when the exchange fails too does the call
// fail, with the exchange's code and the outbox's problem in plain words.
TEST_F(Outbox, AnUnusableOutboxNeverStopsAReport) {
  const auto replace = [this](const std::function<void()>& with) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file_ + suffix);
    with();
  };
  struct Row {
    const char* name;
    std::function<void()> breaks;
    std::string says;  // "" for an outbox made anew, which keeps the report
  };
  const std::string elsewhere = (base_.path() / "elsewhere").string();
  const Row rows[] = {
      {"damaged", [&] { replace([&] { std::ofstream(file_) << std::string(4096, 'x'); }); },
       "it is damaged or not a SQLite file"},
      {"a folder", [&] { replace([&] { fs::create_directory(file_); }); },
       "it is not a regular file"},
      {"a link", [&] { replace([&] { fs::create_symlink(elsewhere, file_); }); },
       "it is a symbolic link"},
      {"another SQLite file",
       [&] {
         replace([&] {
           sqlite3* db = nullptr;
           sqlite3_open(file_.c_str(), &db);
           sqlite3_exec(db, "CREATE TABLE VENDA (CDFILIAL TEXT)", nullptr, nullptr, nullptr);
           sqlite3_close(db);
         });
       },
       "it is another SQLite file, not a lumirex outbox"},
      {"deleted", [&] { replace([] {}); }, ""},
  };
  lumirex::sandbox::Faults unavailable;
  unavailable.status = 503;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    replace([&] {});
    ASSERT_EQ(LumirexSetOutbox(file_.c_str()), 0);
    row.breaks();
    sandbox_.SetFaults({});
    const Outcome sent = Call(Sale("VENDA", kBranch, "001"), 2);
    EXPECT_TRUE(sent.returned);
    const std::vector<std::string> log = LogTexts();
    const std::string said = row.says.empty() ? "was missing; made anew" : row.says;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                              return line.rfind("P_OUTBOX     = ", 0) == 0 &&
                                     line.find(said) != std::string::npos;
                            }),
              1);
    sandbox_.SetFaults(unavailable);
    const Outcome failed = Call(Sale("VENDA", kBranch, "002"), 2);
    EXPECT_EQ(failed.last.error, LUMIREX_E_HTTP);
    EXPECT_EQ(failed.last.queued, row.says.empty() ? 1 : 0);
    if (!row.says.empty()) {
      EXPECT_THAT(failed.lastMessage,
                  HasSubstr("not kept: the outbox '" + file_ + "' cannot be used: " + row.says));
    }
    EXPECT_THAT(failed.lastMessage, Not(HasSubstr("PRAGMA")));
    EXPECT_FALSE(fs::exists(elsewhere));  // no link followed
    std::filesystem::remove(lumirex::LogFilePath());
  }
}

// Sending from an outbox that cannot be read is no fault of the host's.
TEST_F(Outbox, SendingFromADamagedOutboxIsTheLibrarysFailure) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file_ + suffix);
  std::ofstream(file_) << std::string(4096, 'x');
  EXPECT_EQ(LumirexOutboxSend(0), -1);
  EXPECT_EQ(lumirex::LastCall().error, LUMIREX_E_INTERNAL);
}

// Runs `work` in a child process, killed (SIGKILL) after `delay` wherever it is.
// With `untilDone`, the child is waited for instead, and killed only at `delay`.
template <typename Work>
void KilledAfter(std::chrono::milliseconds delay, Work work, bool untilDone = false) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  const auto deadline = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (untilDone && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_until(deadline);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

// A host killed at any moment of a sale report loses none: every report
// whose lines reached the log is kept, and reaches the service once sent.
TEST_F(Outbox, AHostKilledMidCallLosesNoReport) {
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) CopyDemoSaleTo(std::to_string(100 + round));
  lumirex::sandbox::Faults slow;
  slow.trickleMilliseconds = 40;
  sandbox_.SetFaults(slow);
  const auto sell = [&](int round) {
    return [this, round] {
      Call(Sale("VENDA", kBranch, std::to_string(100 + round), kSequence), 2);
      return 0;
    };
  };
  // The first round runs whole, and how long it took bounds the moments of
  // the kills (a sanitizer's build is several times slower): each lands
  // anywhere in a call, from its start to its last line.
  const auto started = std::chrono::steady_clock::now();
  KilledAfter(std::chrono::seconds(10), sell(0), true);
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(std::random_device{}());
  for (int round = 1; round < kRounds; ++round) {
    KilledAfter(std::chrono::milliseconds(random() % (whole.count() + 1)), sell(round));
  }
  sandbox_.SetFaults({});
  EXPECT_GE(LumirexOutboxSend(0), 0);
  EXPECT_EQ(LumirexOutboxCount(), 0);
  const std::vector<std::string> recorded = sandbox_.RecordedOrders();
  int logged = 0;
  for (const std::string& line : LogTexts()) {
    if (line.rfind("P_CDCAIXA    = 1", 0) != 0) continue;
    ++logged;
    const std::string till = line.substr(15);
    EXPECT_TRUE(
        std::any_of(recorded.begin(), recorded.end(),
                    [&](const std::string& order) { return order.rfind("0001" + till, 0) == 0; }))
        << "till " << till << " lost";
  }
  EXPECT_GT(logged, 0);
}

// A sending process killed at any moment loses no report and gets none
// recorded twice: the interrupted report is given back, and the service
// refuses a repeat of one that did arrive, which the outbox tells apart.
TEST_F(Outbox, SendingKilledHalfWayLosesNothing) {
  const int port = sandbox_.Port();
  sandbox_.Stop();
  for (const char* till : {"001", "002", "003"}) ASSERT_TRUE(Kept("VENDA", till));
  sandbox_.Start(port);
  lumirex::sandbox::Faults slow;
  slow.trickleMilliseconds = 150;
  sandbox_.SetFaults(slow);
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    KilledAfter(std::chrono::milliseconds(random() % 400),
                [] { return LumirexOutboxSend(0) < 0 ? 1 : 0; });
  }
  sandbox_.SetFaults({});
  EXPECT_GE(LumirexOutboxSend(0), 0);
  EXPECT_EQ(LumirexOutboxCount(), 0);
  std::vector<std::string> recorded = sandbox_.RecordedOrders();
  std::sort(recorded.begin(), recorded.end());
  ASSERT_EQ(recorded.size(), 3u);
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_THAT(recorded[i], ::testing::StartsWith("000100" + std::to_string(i + 1)));
  }
}

// A sender in another process and a till keeping reports at once: the
// sender holds no lock across its exchanges, so every report is kept.
TEST_F(Outbox, KeepingGoesOnWhileAnotherProcessSends) {
  lumirex::sandbox::Faults slow;
  slow.trickleMilliseconds = 300;
  sandbox_.SetFaults(slow);
  std::vector<std::string> sale = Sale("VENDA", kBranch, "002", kSequence);
  sale[1] = "http://127.0.0.1:9/";  // this till's calls fail at once
  ASSERT_EQ(Call(sale, 2).last.queued, 1);
  const std::string service = sandbox_.BaseUrl();
  const pid_t sender = fork();
  if (sender == 0) {
    // Sent to the service that answers: the reports were made for a dead one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) LumirexOutboxSendTo(service.c_str(), 1);
    _exit(0);
  }
  int kept = 0;
  for (int i = 0; i < 20; ++i) {
    kept += Call(sale, 2).last.queued;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int status = 0;
  waitpid(sender, &status, 0);
  EXPECT_EQ(kept, 20);
  EXPECT_FALSE(sandbox_.Journal().empty());
}

// An outage, however long, holds no report: it is tried at every round and
// goes once the service is back. (The report is made to look a day old.)
TEST_F(Outbox, ADayLongOutageHoldsNoReport) {
  lumirex::sandbox::Faults unavailable;
  unavailable.status = 503;
  sandbox_.SetFaults(unavailable);
  ASSERT_TRUE(Kept("VENDA", "001"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "UPDATE report SET kept_epoch = kept_epoch - 2 * 86400", nullptr, nullptr,
               nullptr);
  sqlite3_close(db);
  for (int round = 0; round < 12; ++round) EXPECT_EQ(LumirexOutboxSend(0), 0) << round;
  sandbox_.SetFaults({});
  EXPECT_EQ(LumirexOutboxSend(0), 1);
  EXPECT_EQ(sandbox_.RecordedOrders().size(), 1u);
}

// Twenty-four tills at once against a stalled service, with the default bound
// of 8 calls: the calls that cannot start keep their reports too, and each
// block names its sale, so none is lost to a busy library.
TEST_F(Outbox, ABusyLibraryLosesNoReport) {
  constexpr int kTills = 24;
  for (int till = 0; till < kTills; ++till) CopyDemoSaleTo(std::to_string(200 + till));
  lumirex::sandbox::Faults stalled;
  stalled.stallSeconds = 60;
  sandbox_.SetFaults(stalled);
  std::atomic<int> kept = 0;
  std::vector<std::thread> tills;
  for (int till = 0; till < kTills; ++till) {
    tills.emplace_back([&, till] {
      const std::vector<std::string> texts = Sale("VENDA", kBranch, std::to_string(200 + till));
      lumirex::Variant result = lumirex::Variant::Array(2);
      const auto last = static_cast<std::int32_t>(texts.size()) - 1;
      if (lumirex::IntegracaoLumirex({texts.begin(), texts.end()}, last, result)) return;
      LumirexCallOutcome outcome{};
      LumirexLastCall(&outcome, nullptr, 0);
      kept += outcome.queued;
    });
  }
  for (std::thread& thread : tills) thread.join();
  EXPECT_EQ(kept, kTills);
  EXPECT_EQ(LumirexOutboxCount(), kTills);
  const std::vector<std::string> log = LogTexts();
  for (int till = 0; till < kTills; ++till) {
    EXPECT_EQ(std::count(log.begin(), log.end(), "P_CDCAIXA    = " + std::to_string(200 + till)), 1)
        << till;
  }
}

}  // namespace
}  // namespace calltest
