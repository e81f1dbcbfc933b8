#pragma once
// The warning channel: every numbered warning of the system passes through here.

// Logs the warning (level SVL_DEBUG when gravedad has 0x02 or 0x04, else SVL_ERR)
// and hands it to the client callback when one is installed.
void Warning_Orvela(int warning_id, const char* str, int gravedad);
