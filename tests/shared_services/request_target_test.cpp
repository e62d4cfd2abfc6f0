// The request target worked out without libcurl's URL parser is the one the
// parser gives, and a URL it cannot vouch for goes through the parser.
#include "shared_services/request_target.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
  return text;
}

// What libcurl's own parser makes of the URL's path and query.
std::string ParsersTarget(const std::string& text) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  const std::string query = Part(url.get(), CURLUPART_QUERY);
  return Part(url.get(), CURLUPART_PATH) + (query.empty() ? "" : "?" + query);
}

TEST(RequestTarget, IsWhatLibcurlsParserGives) {
  const struct {
    const char* url;
    bool plain;  // worked out without the parser
  } cases[] = {
      {"http://127.0.0.1:8080/order?pdv=true", true},
      {"https://till:s3cr%40t@service.example/api/v1/user?cpf=123&pdv=true", true},
      {"http://service.example", false},
      {"http://service.example/", true},
      {"http://service.example?x=1", true},
      {"http://service.example/order?", true},
      {"http://service.example/order?pdv=true#part", true},
      {"http://[::1]:8080/validate?pdv=true", true},
      {"http://service.example/a/../order?pdv=true", false},
      {"http://service.example/./order", false},
      {"HTTP://service.example/order", false},
      {"http://service.example/ord er?x=a b", false},
      {"http://service.example/ação", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!lumirex::PlainRequestTarget(c.url).empty(), c.plain) << c.url;
    EXPECT_EQ(lumirex::RequestTarget(c.url), ParsersTarget(c.url)) << c.url;
  }
}

}  // namespace
