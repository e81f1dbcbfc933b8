#pragma once
// Writing zip archives (the support report) and compressing blocks of memory in
// the zlib format (the compressed sealed texts and the launch parameter).
#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;

// A new archive at nom_zipped with one deflated entry per pair of the two lists;
// true when every entry and the archive were written. A failure leaves no archive.
bool Enzipa(const TStringNomFitx& nom_zipped, VectorS<TStringNomFitx>& nom_interno,
            VectorS<TStringNomFitx>& nom_original, TMonitorProc* monitor = nullptr);
// A one-entry archive, every date field 0.
bool Enzipa(const TStringNomFitx& nom_zipped, const TStringNomFitx& nom_interno, const TStringNomFitx& nom_original);

// The zlib-format compression of len bytes in a new array (the caller frees it with
// delete[]); null on failure, len_salida then holding the capacity tried. Input
// whose capacity (len * 1.1 + 20) would not fit an int (above about 1.9 GB) is
// refused before anything is read: null, len_salida 0, and an error in the log.
unsigned char* Enzipa_MEM_MEM(const void* ptr, int len, int& len_salida);
// Inflates a zlib block into ptr_grande (capacity in _len_grande); on success
// _len_grande becomes the data length. False, _len_grande unchanged, otherwise.
bool Desenzipa_MEM_MEM(const void* ptr, int len, void* ptr_grande, int& _len_grande);
// The same; the algorithm number is not used.
unsigned char* Enzipa_MEM_MEM_Adv(int algoritmo, const void* ptr, int len, int& len_salida);
bool Desenzipa_MEM_MEM_Adv(int algoritmo, const void* ptr, int len, void* ptr_grande, int& _len_grande);

// zlib is part of the program: always true, the text untouched.
bool Verifica_ZLIB(DString& string_error);
