#pragma once
#include "DString.h"

// The logged-in user as the web service reports it.
class TUserInfo {
 public:
  DString userName;
  DString email;

  TUserInfo() = default;
  TUserInfo(const TUserInfo&) = default;
  TUserInfo& operator=(const TUserInfo&) = default;
  // email first, then userName (reverse order of declaration).
  ~TUserInfo() {
    email.Vacia();
    userName.Vacia();
  }
};
