// A small libcurl client for the harness's own tests.
#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

namespace velto::test {

struct HttpResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers{};  // raw header block(s)
  std::string body{};
  std::string error{};
};

struct HttpRequest {
  std::string url{};
  std::string method = "GET";
  std::string body{};
  std::vector<std::string> headers{};  // "Name: value"
  std::string ca_file{};  // empty: the system's store only
  long timeout_ms = 10000;
  bool path_as_is = false;
};

inline HttpResult https_request(const HttpRequest& req) {
  HttpResult out;
  CURL* curl = curl_easy_init();
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* list = nullptr;
  for (const auto& h : req.headers) list = curl_slist_append(list, h.c_str());
  auto append = +[](char* data, size_t size, size_t n, void* target) -> size_t {
    static_cast<std::string*>(target)->append(data, size * n);
    return size * n;
  };
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!req.body.empty() || req.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (!req.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, req.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, req.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, req.path_as_is ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  out.error = error;
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

}  // namespace velto::test
