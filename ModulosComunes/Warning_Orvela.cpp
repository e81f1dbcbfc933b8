#include "Warning_Orvela.h"

#include "VLogG.h"
#include "platform/thread.h"

void Warning_Orvela(int /*warning_id*/, const char* str, int gravedad) {
  const char* thread_text = plat::IsMainThread() ? "MT" : "not MT";
  if (str == nullptr) str = "null";
  const eLogLevel level = (gravedad & 0x06) != 0 ? SVL_DEBUG : SVL_ERR;
  VLogG("Warning_Orvela", level, Log_Local, 0, NO_TAG, "(%s) %s", thread_text, str);
}
