// `lumirex outbox`: a report kept with a URL that no longer answers is sent
// where support points it, listed with where it goes (no password shown),
// dropped on record, and kept on record until pruned.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/pos_database.hpp"
#include "cli_process.hpp"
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

}  // namespace
