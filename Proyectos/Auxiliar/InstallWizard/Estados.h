#pragma once
// The wizard's states. The trace of a state is its name followed by "=" and its
// number ("STAT_INSTALL_DEVICES=8"); a value outside the list is traced by its
// number alone.
#include <cstdint>

enum Estados : int32_t {
  STAT_ERROR = -2,
  STAT_NOTHING = -1,
  STAT_INIT = 0,
  STAT_SEARCH_DEVICES = 1,
  STAT_UPDATE_DEVICES = 2,
  STAT_SELECT_DEVICES = 3,
  STAT_CHECK_UNIT_TYPES_DEVICES = 4,
  STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES = 5,
  STAT_CHECK_OVERWRITE_FILES_DEVICES = 6,
  STAT_INSTALL_DEVICES = 8,
  STAT_INSTALLING_DEVICES = 9,
  STAT_CANCELLED = 10,
  STAT_END = 11,
  STAT_STEP_ONE_INIT = 12,
  STAT_STEP_TWO_INIT = 13,
  STAT_RECONNECT_DEVICES = 14,
  STAT_CLOSEAPP = 15,
};

// The trace name of a state ("STAT_END="), or "" for a value outside the list.
inline const char* EstadoTraceName(Estados state) {
  switch (state) {
    case STAT_ERROR: return "STAT_ERROR=";
    case STAT_NOTHING: return "STAT_NOTHING=";
    case STAT_INIT: return "STAT_INIT=";
    case STAT_SEARCH_DEVICES: return "STAT_SEARCH_DEVICES=";
    case STAT_UPDATE_DEVICES: return "STAT_UPDATE_DEVICES=";
    case STAT_SELECT_DEVICES: return "STAT_SELECT_DEVICES=";
    case STAT_CHECK_UNIT_TYPES_DEVICES: return "STAT_CHECK_UNIT_TYPES_DEVICES=";
    case STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES: return "STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES=";
    case STAT_CHECK_OVERWRITE_FILES_DEVICES: return "STAT_CHECK_OVERWRITE_FILES_DEVICES=";
    case STAT_INSTALL_DEVICES: return "STAT_INSTALL_DEVICES=";
    case STAT_INSTALLING_DEVICES: return "STAT_INSTALLING_DEVICES=";
    case STAT_CANCELLED: return "STAT_CANCELLED=";
    case STAT_END: return "STAT_END=";
    case STAT_STEP_ONE_INIT: return "STAT_STEP_ONE_INIT=";
    case STAT_STEP_TWO_INIT: return "STAT_STEP_TWO_INIT=";
    case STAT_RECONNECT_DEVICES: return "STAT_RECONNECT_DEVICES=";
    case STAT_CLOSEAPP: return "STAT_CLOSEAPP=";
  }
  return "";
}
