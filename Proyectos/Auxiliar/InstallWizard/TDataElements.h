#pragma once
// The rows of a scrolling check-box list: the row provider fills `elements`
// (one record per row, only the name set) from the detected devices or the
// user's products. Made for one fill of the list and deleted afterwards; it
// owns only its rows.
#include "DString.h"
#include "TProduct.h"
#include "Vectores.h"

class TDataElements {
 public:
  VectorS<TProduct> elements{5, 5};       // the rows, in list order
  VectorS<TProduct>* devices = nullptr;   // the detected devices; not owned
  VectorS<TProduct>* products = nullptr;  // the user's products; not owned
};

// Fills data->elements from the list the provider is for; text is left for the
// provider's own use. True when the rows were filled.
typedef bool (*TFuncGetElements)(TDataElements* data, DString& text);
