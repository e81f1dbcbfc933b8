#pragma once
// The JSON tree: one node per value, member or array item, with a parser and a
// printer of our own. Web-service answers and the launch parameter are parsed
// into it; statistics records and the support report are built with it and
// printed compact. Member names are looked up without regard to case.
//
// Ownership: a node owns its first child and its next sibling, so destroying a
// node destroys its subtree and every sibling behind it. Items taken out of a
// list are unlinked first and destroyed alone.
#include <cstdint>

#include "DString.h"

class TFicheroVXRdatos;

enum JSON_TYPE : int32_t {
  CJSON_False = 0,
  CJSON_True = 1,
  CJSON_NULL = 2,
  CJSON_Number = 3,
  CJSON_String = 4,
  CJSON_Array = 5,
  CJSON_Object = 6,
};

class CJSON {
 public:
  // Nesting deeper than this fails the parse.
  static constexpr int kMaxDepth = 512;

  JSON_TYPE type;
  CJSON* next;
  CJSON* prev;
  CJSON* child;
  CJSON* last;
  DString valuestring;
  int valueint;
  int64_t valueint64;
  double valuedouble;
  DString string;

  // No links, empty texts, zero numbers; the type is left to the creation
  // operation or the parse (here it starts as null).
  CJSON();
  // Virtual so that no deletion through a base can skip it.
  virtual ~CJSON();
  CJSON(const CJSON&) = delete;
  CJSON& operator=(const CJSON&) = delete;

  // ---- creation: new heap nodes ----
  static CJSON* CreateNull();
  static CJSON* CreateTrue();
  static CJSON* CreateFalse();
  static CJSON* CreateArray();
  static CJSON* CreateObject();
  // valueint and valueint64 are num truncated, saturated at their ranges.
  static CJSON* CreateNumber(double num);
  static CJSON* CreateString(const char* string);
  static CJSON* CreateIntArray(const int* numbers, int count);
  static CJSON* CreateFloatArray(const float* numbers, int count);
  static CJSON* CreateDoubleArray(const double* numbers, int count);
  static CJSON* CreateStringArray(const char* const* strings, int count);

  // ---- building (array and object nodes only; false otherwise, the item not taken) ----
  bool AddItemToArray(CJSON* item, bool addFirst = false);
  bool AddItemToObject(const char* string, CJSON* item);
  bool AddNullToObject(const char* name);
  bool AddTrueToObject(const char* name);
  bool AddFalseToObject(const char* name);
  bool AddNumberToObject(const char* name, double number);
  bool AddStringToObject(const char* name, const char* str);
  // Places item directly behind the item at index which; appends when there is
  // no such item.
  bool InsertItemToArray(int which, CJSON* item);
  // The item at index which of the node's list, or null.
  CJSON* SearchItemInArray(int which);
  // Unlink and destroy an item of this node's list; false when it is not there.
  bool DeleteItemFromArray(int which);
  bool DeleteItemFromArray(CJSON* item);
  // Destroys the first member of that name (any case); false when none matches.
  bool DeleteItemFromObject(const char* string);
  // Destroys the children (and any siblings behind this node: roots only).
  void Empty();

  // ---- reading ----
  JSON_TYPE GetType() const { return type; }
  // Items of an array node; 0 for any other type.
  int GetArraySize() const;
  // Item of an array node (a negative index gives the first); null past the end.
  CJSON* GetArrayItem(int item) const;
  // First member whose name equals string when both are upper-cased; null when none.
  CJSON* GetObjectItem(const char* string) const;
  const char* GetValueString() const { return valuestring.c_str(); }
  int GetValueInt() const { return valueint; }
  int64_t GetValueInt64() const { return valueint64; }
  double GetValueDouble() const { return valuedouble; }
  bool GetValueTrue() const { return type == CJSON_True; }
  // The same of the named member: null, 0, 0, 0.0 or false when it is missing.
  const char* GetObjectValueString(const char* string) const;
  int GetObjectValueInt(const char* string) const;
  int64_t GetObjectValueInt64(const char* string) const;
  double GetObjectValueDouble(const char* string) const;
  bool GetObjectValueTrue(const char* string) const;

  // ---- text ----
  // Parses the text into this node; true when a value was read (text behind it
  // is not examined). Never reads past the text's end.
  virtual bool Parse(const char* value);
  // jsonValue becomes the formatted text (tabs, one member a line, a final
  // newline) / the compact text of the tree under this node.
  bool Print(DString& jsonValue) const;
  bool PrintUnformatted(DString& jsonValue) const;
  // The compact text for a reader that accepts only strict JSON: the other
  // control bytes as \u00XX escapes instead of left out, every byte sequence
  // that is not UTF-8 as U+FFFD, a number that is not finite as null. A tree of
  // UTF-8 texts without such bytes prints exactly as PrintUnformatted.
  bool PrintUnformattedStrict(DString& jsonValue) const;
  // Writes a formatted debug copy into "<documents>/OrvelDebug/json/<fileName>"
  // (UTF-8 with byte-order mark); the values of members whose names carry
  // secrets are masked. Without jData, products (a text that did not parse) is
  // written only as its length and digest. A fileName that is not a plain file
  // name is refused.
  static void ToFile(const char* fileName, const char* products, const CJSON* jData);

  // ---- the parser's and the printer's steps ----
  const char* ParseValue(const char* value, int depth = 0);
  const char* ParseString(const char* str);
  const char* ParseNumber(const char* num);
  const char* ParseArray(const char* value, int depth);
  const char* ParseObject(const char* value, int depth);
  static const char* Skip(const char* in);

  bool PrintValue(TFicheroVXRdatos& out, int depth, bool fmt, bool mask = false, bool strict = false) const;
  bool PrintNumber(TFicheroVXRdatos& out, bool strict = false) const;
  bool PrintString(TFicheroVXRdatos& out, bool strict = false) const;
  static bool PrintStringPtr(TFicheroVXRdatos& out, const char* str, bool strict = false);
  bool PrintArray(TFicheroVXRdatos& out, int depth, bool fmt, bool mask, bool strict = false) const;
  bool PrintObject(TFicheroVXRdatos& out, int depth, bool fmt, bool mask, bool strict = false) const;

 private:
  static void FreeChain(CJSON* node);
  void Link(CJSON* item);
  void Unlink(CJSON* item);
  bool PrintTo(DString& jsonValue, bool fmt, bool mask, bool strict = false) const;
};
