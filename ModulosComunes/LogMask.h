#pragma once
// Texts for logs that must not carry secrets: a secret becomes its length and a
// short digest (enough to tell two values apart, useless to recover one), and a
// URL keeps its shape while its sealed parameter, passwords and tokens are masked.
#include "DString.h"

// "<N bytes #XXXXXXXX>": the byte count and the first 8 upper-case hex digits of
// the MD5 of the text (len < 0: up to the first zero byte).
DString MaskSecretForLog(const char* text, int len = -1);
// The URL with the value of "par=", and of the query items pwd, password, pasw,
// token and sessionid (any case), replaced by MaskSecretForLog of the value; a
// password in "user:password@" becomes "***".
DString MaskUrlForLog(const char* url);
// True when the name holds password, passwd, pwd, token, secret, sesion or
// session in any case: the values of such settings and members never reach a
// log or a debug copy in the clear.
bool NameHoldsSecret(const char* name);
