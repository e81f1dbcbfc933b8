#pragma once
// The process-wide record of the handheld's folders. Nothing in this program fills
// or reads it beyond its construction.
#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TCommPDA {
 public:
  VectorS<DString> dirs_mapas_pda;
  DString dir_OrvelPocket;
  DString dir_data;
  DString str_dirs_mapas;
  DString dir_radars;
  TStringNomFitx nomini_pda;
  TStringNomFitx path_exe_pda;
  DString dir_mapa_select;
  bool inicializado;

  TCommPDA() : dirs_mapas_pda(10, 10), inicializado(false) {}
  TCommPDA(const TCommPDA&) = delete;
  TCommPDA& operator=(const TCommPDA&) = delete;

  // Nothing to find out here: answers true and changes nothing.
  bool Init(DString& string_error, bool do_fast);
};

extern TCommPDA CommPDA;
