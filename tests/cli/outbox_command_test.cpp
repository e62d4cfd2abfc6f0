// `lumirex outbox`: a report kept with a URL that no longer answers is sent
// where support points it, listed with where it goes (no password shown),
// dropped on record, and kept on record until pruned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli/outbox_metrics.hpp"
#include "cli/pos_database.hpp"
#include "cli_process.hpp"
#include "outbox/outbox.hpp"
#include "sandbox/sandbox.hpp"
#include "testkit/testkit.hpp"

namespace {

using clitest::RunCli;

TEST(CliOutbox, SendsWhereToldListsWhereEachGoesAndDropsOnRecord) {
  testkit::TempDir base;
  lumirex::cli::BuildDemoDatabase(testkit::SourceDir() / "sql",
                                  base.path() / "Dados" / "pos.sqlite");
  lumirex::sandbox::Sandbox service;
  service.Start(0);
  const std::string outbox = (base.path() / "outbox.sqlite").string();
  const std::vector<std::string> where = {"--base-dir", base.str(), "--outbox", outbox};
  const auto sale = [&](const char* command, const char* till, const std::string& url) {
    std::vector<std::string> args{command, "--filial", "0001",  "--caixa", till,
                                  "--seq", "000123",   "--url", url};
    args.insert(args.end(), where.begin(), where.end());
    return RunCli(args);
  };
  const std::string gone = "http://127.0.0.1:1/";
  sale("venda", "001", gone);
  sale("venda", "002", gone);
  const std::string before = testkit::ReadFile(outbox);

  const auto listed = RunCli({"outbox", "list", "--outbox", outbox, "--url", service.BaseUrl()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("-> " + service.BaseUrl() + "order?pdv=true"), std::string::npos)
      << listed.out;
  EXPECT_EQ(testkit::ReadFile(outbox), before);  // looking changes nothing
  const std::string withPassword = "http://till:S3cr3t@127.0.0.1:1/";
  const auto json = RunCli({"outbox", "list", "--json", "--outbox", outbox, "--url", withPassword});
  EXPECT_NE(json.out.find("http://till:***@127.0.0.1:1/order?pdv=true"), std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find("S3cr3t"), std::string::npos);

  auto dropped = RunCli({"outbox", "drop",
                         "0001001"
                         "05/03/2024000123",
                         "--yes", "--outbox", outbox, "--base-dir", base.str()});
  EXPECT_EQ(dropped.status, 0) << dropped.out << dropped.err;
  auto sent = RunCli(
      {"outbox", "send", "--outbox", outbox, "--base-dir", base.str(), "--url", service.BaseUrl()});
  EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_EQ(service.RecordedOrders().size(), 1u);  // 002 only: 001 was dropped

  const auto all = RunCli({"outbox", "list", "--all", "--outbox", outbox});
  EXPECT_NE(all.out.find("dropped  1 attempt  dropped "), std::string::npos) << all.out;
  EXPECT_EQ(RunCli({"outbox", "list", "--outbox", outbox}).out.find("dropped"), std::string::npos);
  const auto pruned = RunCli({"outbox", "prune", "--days", "1", "--outbox", outbox});
  EXPECT_EQ(pruned.out, "0 reports settled more than 1 day ago removed\n") << pruned.err;
  service.Stop();
}

// Without --base-dir, `outbox send` logs under the current folder, as every
// command does, never under the program's own; a URL without a scheme is
// refused before anything is sent.
TEST(CliOutbox, SendLogsUnderTheCurrentFolderAndRefusesAUrlWithoutScheme) {
  testkit::TempDir base;
  lumirex::cli::BuildDemoDatabase(testkit::SourceDir() / "sql",
                                  base.path() / "Dados" / "pos.sqlite");
  lumirex::sandbox::Sandbox service;
  service.Start(0);
  lumirex::sandbox::Faults unavailable;
  unavailable.status = 503;
  service.SetFaults(unavailable);
  const std::string outbox = (base.path() / "outbox.sqlite").string();
  RunCli({"venda", "--filial", "0001", "--caixa", "001", "--seq", "000123", "--url",
          service.BaseUrl(), "--base-dir", base.str(), "--outbox", outbox});
  service.SetFaults({});
  EXPECT_EQ(RunCli({"outbox", "send", "--outbox", outbox, "--url", "127.0.0.1:1/"}).status, 64);
  EXPECT_TRUE(service.RecordedOrders().empty());

  testkit::TempDir here;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here.path());
  const auto sent = RunCli({"outbox", "send", "--outbox", outbox});
  std::filesystem::current_path(before);
  EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_TRUE(std::filesystem::exists(here.path() / "Dados" / "LogIntegracaoOrvo"));
  EXPECT_EQ(service.RecordedOrders().size(), 1u);
  service.Stop();
}

class TwoHoursAgo : public lumirex::outbox::Clock {
 public:
  std::int64_t Wall() const override { return std::time(nullptr) - 7200; }
};

// The fleet's figures: an outbox with a report of each ending and a noted
// outage, written where an exporter reads it, in a form promtool accepts,
// and with nothing of the customer or the service in it.
TEST(CliOutbox, MetricsAreWrittenWholeForTheExporterWithoutCustomersOrUrls) {
  using namespace lumirex::outbox;
  testkit::TempDir dir;
  const std::string file = (dir.path() / "outbox.sqlite").string();
  {
    const TwoHoursAgo twoHoursAgo;
    Outbox box(file, lumirex::outbox::SqliteFile::Mode::Create, twoHoursAgo);
    Report report;
    report.operation = "VENDA";
    report.cpf = "12345678909";
    report.url = "http://till@service.example/";
    for (const char* order : {"waits", "accepted", "declined", "dropped"}) {
      report.orderId = order;
      const bool answered = report.orderId == "accepted" || report.orderId == "declined";
      const std::int64_t id = box.Keep(report, 10, answered);
      if (answered) box.Record(id, Attempt{true, report.orderId == "accepted", 0, "ok"});
    }
    box.Drop("dropped", "support");
    box.NoteService(ServiceNote{1'800'000'000, 1'800'000'100, 1'800'000'200});
  }
  const auto written = RunCli({"outbox", "metrics", "--outbox", file, "--textfile", dir.str()});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::filesystem::path prom = dir.path() / "lumirex_outbox.prom";
  const std::string text = testkit::ReadFile(prom);
  struct stat status {};
  ASSERT_EQ(::stat(prom.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);  // the exporter runs as another user
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.');  // no temporary file left
  }
  // Printed, the same figures (the age a second on, maybe).
  EXPECT_NE(RunCli({"outbox", "metrics", "--outbox", file})
                .out.find(text.substr(text.find("# HELP lumirex_outbox_reports_accepted"))),
            std::string::npos);
  for (const char* line :
       {"lumirex_outbox_reports_waiting 1\n", "lumirex_outbox_reports_held 0\n",
        "lumirex_outbox_reports_accepted_total 1\n", "lumirex_outbox_reports_declined_total 1\n",
        "lumirex_outbox_reports_dropped_total 1\n", "lumirex_service_offline 1\n",
        "lumirex_service_offline_since_timestamp_seconds 1800000100\n",
        "lumirex_service_last_answer_timestamp_seconds 1800000000\n",
        "lumirex_outbox_oldest_waiting_seconds 72"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  const std::string folder = dir.str();
  for (const std::string& secret :
       {std::string("12345678909"), std::string("service.example"), folder}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // Two tills of one machine, each its own file, labelled.
  const auto labelled =
      RunCli({"outbox", "metrics", "--outbox", file, "--textfile", dir.str(), "--till", "till-1"});
  EXPECT_EQ(labelled.status, 0) << labelled.err;
  EXPECT_NE(testkit::ReadFile(dir.path() / "lumirex_outbox_till-1.prom")
                .find("lumirex_outbox_reports_waiting{till=\"till-1\"} 1\n"),
            std::string::npos);
  EXPECT_EQ(RunCli({"outbox", "metrics", "--outbox", file, "--till", "../x"}).status, 64);
  EXPECT_EQ(RunCli({"outbox", "metrics", "--outbox", file, "--textfile", file + "/no"}).status, 1);
  EXPECT_EQ(RunCli({"outbox", "metrics", "--outbox", dir.str() + "/none"}).status, 2);

  if (std::system("command -v promtool >/dev/null") != 0) {
    GTEST_SKIP() << "no promtool (Debian's prometheus package)";
  }
  for (const char* name : {"lumirex_outbox.prom", "lumirex_outbox_till-1.prom"}) {
    const std::string check = "promtool check metrics < '" + (dir.path() / name).string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << name;
  }
}

// A report an earlier version kept has no epoch: its age is told from its
// local time, not from 1970.
TEST(CliOutbox, TheAgeOfAnEarlierVersionsReportComesFromItsLocalTime) {
  lumirex::cli::OutboxFigures figures;
  figures.waiting = {1, 0, "2026-01-15T08:00:00", 0};
  const std::string text = lumirex::cli::MetricsText(figures, 1'800'000'000);  // a year on
  const std::string name = "lumirex_outbox_oldest_waiting_seconds ";
  const std::size_t at = text.find("\n" + name);
  ASSERT_NE(at, std::string::npos) << text;
  const std::int64_t age = std::stoll(text.substr(at + 1 + name.size()));
  EXPECT_LT(std::abs(age - 365 * 86400), 86400) << age;  // whatever the time zone
}

}  // namespace
