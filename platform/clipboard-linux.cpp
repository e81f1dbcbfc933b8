/*
 * Keeps one in-process clipboard behind two locks. A thread holds open from ClipboardOpen to
 * ClipboardClose, while data guards the fields within each single call. Each setter drops the
 * other kind of content, so text and files are never held together.
 */
#include "platform/clipboard.h"

#include <mutex>

namespace plat {

namespace {

struct Store {
  std::recursive_mutex open;
  std::mutex data;
  bool hasText = false;
  std::u16string text;
  bool hasFiles = false;
  std::vector<std::u16string> files;
};

// Created on first use and kept: callers may reach it from static destructors.
Store& S() {
  static Store* s = new Store();
  return *s;
}

}  // namespace

bool ClipboardOpen() {
  // Waits while another thread has it open; the owner may nest, and needs one ClipboardClose on
  // the same thread for each open.
  S().open.lock();
  return true;
}

void ClipboardClose() { S().open.unlock(); }

void ClipboardSetText(const std::u16string& text) {
  std::lock_guard<std::mutex> g(S().data);
  S().hasFiles = false;
  S().files.clear();
  S().hasText = true;
  S().text = text;
}

bool ClipboardGetText(std::u16string* text) {
  std::lock_guard<std::mutex> g(S().data);
  // The flag decides, so an empty text still counts as held.
  if (!S().hasText) return false;
  if (text != nullptr) *text = S().text;
  return true;
}

void ClipboardSetFiles(const std::vector<std::u16string>& paths) {
  std::lock_guard<std::mutex> g(S().data);
  S().hasText = false;
  S().text.clear();
  S().hasFiles = true;
  S().files = paths;
}

bool ClipboardGetFiles(std::vector<std::u16string>* paths) {
  std::lock_guard<std::mutex> g(S().data);
  if (!S().hasFiles) return false;
  if (paths != nullptr) *paths = S().files;
  return true;
}

void ClipboardEmpty() {
  std::lock_guard<std::mutex> g(S().data);
  S().hasText = false;
  S().text.clear();
  S().hasFiles = false;
  S().files.clear();
}

}  // namespace plat
