#pragma once
// The codes of the run's error record (TManagerUtils_base::ManageError). The
// numbers are the ones the logs, the support reports and the usage statistics
// carry: they never change. "No error" is DOWNLOADER_NO_ERROR (73001).
// Each comment says what the raiser met, then file / device as it records them
// ("No Linked" where nothing is named).

// ---- the web service: login, products, versions ----
// The web service gave an empty answer. No Linked / No Linked.
inline constexpr int kErrNoAnswer = 73121;
// The login request failed. No Linked / No Linked.
inline constexpr int kErrLoginRequest = 7310901;
// The answer of the login or of the version check is not JSON. The answer / No Linked.
inline constexpr int kErrAnswerNotJson = 7310601;
// The login was refused ("loginOK" false). No Linked / No Linked.
inline constexpr int kErrLoginRefused = 73108;
// The login was accepted but the answer has no session id. No Linked / No Linked.
inline constexpr int kErrLoginNoSession = 7310602;
// The product request failed. No Linked / No Linked.
inline constexpr int kErrProductsRequest = 7311001;
// The product answer is not JSON. No Linked / No Linked.
inline constexpr int kErrProductsNotJson = 7311002;
// The session was refused ("sessionOK" false). No Linked / No Linked.
inline constexpr int kErrSessionRefused = 73111;
// The user owns no products. No Linked / No Linked.
inline constexpr int kErrNoProducts = 73112;
// The version request failed. The answer / No Linked.
inline constexpr int kErrVersionRequest = 7310902;

// ---- the launch of the programs ----
// No launch parameter. No Linked / No Linked.
inline constexpr int kErrNoParams = 73133;
// The launch parameter lacks "orvelinstallwizard:". No Linked / No Linked.
inline constexpr int kErrParamsBadPrefix = 73132;
// The launch parameter cannot be opened (decryption). No Linked / No Linked.
inline constexpr int kErrParamsDecrypt = 7310701;
// The launch parameter cannot be decompressed. No Linked / No Linked.
inline constexpr int kErrParamsDecompress = 7310702;
// The launch parameter is not JSON. No Linked / No Linked.
inline constexpr int kErrParamsNotJson = 7310703;
// The launch parameter is empty. No Linked / No Linked.
inline constexpr int kErrParamsEmpty = 7310704;
// The step-2 program is missing at the end of step 1. Its path / No Linked.
inline constexpr int kErrStep2Missing = 73125;

// ---- downloads and their checks ----
// A product file could not be downloaded. The file / No Linked.
inline constexpr int kErrDownloadFile = 73101;
// A downloaded product failed its verification. The file / No Linked.
inline constexpr int kErrVerifyProduct = 7310201;
// A downloaded file failed its verification. The file / No Linked.
inline constexpr int kErrVerifyDownloadedFile = 7310202;
// A file failed its verification right after the download. The file / No Linked.
inline constexpr int kErrVerifyAfterDownload = 7310203;
// An archive failed its check before unpacking. The archive / No Linked.
inline constexpr int kErrArchiveCheck = 7312401;
// An archive could not be unpacked or its files are missing. The archive / No Linked.
inline constexpr int kErrArchiveUnpack = 7312403;

// ---- the products and the devices ----
// The device list could not be built. No Linked / No Linked.
inline constexpr int kErrDeviceList = 73135;
// The data of a target device are incomplete. No Linked / the device.
inline constexpr int kErrDeviceData = 73104;
// A product has no download links. The product / No Linked.
inline constexpr int kErrNoProductLinks = 73114;
// A chosen device has no room for the products. No Linked / the device.
inline constexpr int kErrNoSpaceDevice = 73113;
// No chosen device has room for the product. No Linked / No Linked.
inline constexpr int kErrNoSpaceProduct = 7312701;
// A link's install path names no known folder. The link / No Linked.
inline constexpr int kErrBadPath = 73115;

// ---- writing to the device ----
// The device became unreachable during the installation; the state machine
// then offers to reconnect it. The folder / the device.
inline constexpr int kErrDeviceLost = 73126;
// A folder on the device could not be created. The folder / the device being installed.
inline constexpr int kErrCreateFolder = 7310301;
// The device's storage cannot be accessed. The folder / the device.
inline constexpr int kErrAccessUnit = 7313401;
// A file is locked by another program. The file or No Linked / No Linked.
inline constexpr int kErrBlockedFile = 73119;
// The device has no room for a file. The target / No Linked.
inline constexpr int kErrNoSpaceFile = 73136;
// A file could not be copied to the device (its source is missing, or the copy
// failed twice). The target / the device.
inline constexpr int kErrCopyFile = 73129;
// The copy failed and the destination folder cannot be made. The target / the device.
inline constexpr int kErrCopyNoFolder = 7313402;
// The installation ended with an error. No Linked / the device.
inline constexpr int kErrInstallFailed = 73130;

// ---- the wizard's pages and the support report ----
// The error page is shown without an error text. No Linked / No Linked.
inline constexpr int kErrNoErrorText = 73122;
// The support report could not be uploaded. The report file / No Linked.
inline constexpr int kErrReportUpload = 73123;
// The user quits after a space warning; recorded only for the support report.
// No Linked / No Linked.
inline constexpr int kErrNoSpaceWarningQuit = 73138;
