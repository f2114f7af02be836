// The application's built-in configuration.
#pragma once

namespace orlinex::config {

inline constexpr const char* kProductName = "Orlinex";
inline constexpr const char* kAppId = ORLINEX_APP_ID;  // also names the data folder

inline constexpr const char* kWindowTitle = "Orlinex — 本地图片压缩";
inline constexpr int kWindowWidth = 920;
inline constexpr int kWindowHeight = 680;
inline constexpr int kWindowMinWidth = 640;
inline constexpr int kWindowMinHeight = 480;

// The private origin that serves the page and receives the page's calls.
inline constexpr const char* kScheme = "orlinex";
inline constexpr const char* kOrigin = "orlinex://localhost";
inline constexpr const char* kPageUrl = "orlinex://localhost/index.html";
inline constexpr const char* kInvokePath = "/.invoke";
// A file the user handed over, by its registry handle (the compare view's source).
inline constexpr const char* kSourcePath = "/.source/";

}  // namespace orlinex::config
