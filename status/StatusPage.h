#pragma once
#include <string>

/** The status page: one HTML document with its style and script, built into the program. */
namespace orv::status
{
// The page, its <style> and <script> marked with `nonce` (the Content-Security-Policy's).
std::string pageHtml (const std::string& nonce);
} // namespace orv::status
