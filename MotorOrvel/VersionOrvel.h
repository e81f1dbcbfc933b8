#pragma once
// Program version, platform and operating-system texts, and the table of the
// maker's products: what a device or an installation reports as its product and
// the name shown for it.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "DString.h"

// Every product a device or an installation can report.
enum EProduct : int32_t {
  product_None = 0,
  product_Model1 = 1,
  product_Model2 = 2,
  product_Model2Plus = 3,
  product_Model2Dos = 4,
  product_Model2DosPlus = 5,
  product_Model3 = 6,
  product_Model4 = 7,
  product_Model5 = 8,
  product_Model5Plus = 9,
  product_Android = 10,
  product_iPhone = 11,
  product_iPad = 12,
  product_Model6_2017 = 13,
  product_Model1_2017 = 14,
  product_Model7_2017 = 15,
  product_Model8_2017 = 16,
  product_Model6_2018 = 17,
  product_Model1_2018 = 18,
  product_Model1Plus_2018 = 19,
  product_Model7_2018 = 20,
  product_Model8_2018 = 21,
  product_Model8Plus_2018 = 22,
  product_Model9Top_2018 = 23,
  product_Model9Plus_2018 = 24,
  product_Model10_2018 = 25,
  product_Model11_2018 = 26,
  product_Model6_2017OS = 27,
  product_Model1_2017OS = 28,
  product_Model7_2017OS = 29,
  product_Model8_2017OS = 30,
  product_Model6_2018OS = 31,
  product_Model1_2018OS = 32,
  product_Model7_2018OS = 33,
  product_Model8_2018OS = 34,
  product_Windows = 35,
  product_Linux = 36,
  product_Vessa_Windows = 37,
  product_Vessa_Wx = 38,
  product_iPhone_OLD = 39,
  product_Aeva_Windows = 40,
};

// Product -> (reported name, display name), in ascending product order.
using TProductList = std::map<EProduct, std::pair<std::string, std::string>>;

// The process-wide table, made on first use and complete from then on; read from
// any thread without a lock.
extern const TProductList& productList;
// Puts the 41 rows into the table (rows already there stay as they are).
void CreateProductList();

// ---- version and platform ----
int Version_Programa_100();
int Version_Programa_100_General();
// Normalises a digit text to three digits, in place ("94" -> "940", "1234" -> "129").
void Formatear_Version(DString& _version);
const char* GetPlatformName();
const char* GetPlatformType();
bool GetOSVersion(DString& strversion);
bool GetOSType(DString& strversion);
bool GetOSEdition(DString& strversion);
bool GetOSBldVersion(DString& strversion);
// No mobile carrier here: empties the text and answers false.
bool GetCarrier(DString& carrier);

const char* GetBuildNumber();
const char* GetCommitHash();
DString GetBundleName();
void GetSWVersion(DString& strversion, bool remove__Version);
void GetSWVersion3(DString& strversion);
void GetVersionParams(unsigned int& p1, unsigned int& p2);
bool Is_Major_Version_Changed(int _new_version, int _program_version);
bool GetResolution(DString& resolution);
const char* GetAppShortName();
DString Version_GetUserAgent();
DString VersionCompilerLabel();

// ---- products ----
// Exact lookup of a reported name; product_None when no row has it.
EProduct GetProduct(const std::string& productName);
std::string GetProductName(EProduct product);
std::string GetProductFriendlyName(EProduct product);
bool IsVessaAevaProduct(const DString _Product);
bool IsOSProduct(EProduct _Product);

// The process's current product (product_None until set).
void SetProductId(const std::string& productId);
EProduct GetProduct();
std::string GetProductName();
std::string GetProductFriendlyName();
std::string GetDeviceProductInAppStore();

void CheckOSIssues();
void DisableOpenGL(const DString& osVersion);
bool CheckOSCanOpen3DView();
bool IsOSOSuperiorOSVersion(int major, int minor, int patch, DString& osVersion);
bool IsMojaveOSuperiorOSVersion(DString& osVersion);
bool IsBigSurOSuperiorOSVersion(DString& osVersion);
