// The product's name, its channel suffix and its web site.
#pragma once

#include <QString>

namespace brand {

inline const QString kName = QStringLiteral("폰드라크");
// This build belongs to the beta channel.
inline constexpr bool kBeta = true;
// The product's web site, where the terms of use and the privacy policy live.
inline const QString kSite = QStringLiteral("https://pondlark.net");

// text, followed by a blank and "베타" while the build is a beta.
inline QString withChannel(const QString& text) {
  return kBeta ? text + QStringLiteral(" 베타") : text;
}
// The address of a page of the web site: the site, "/" and the page's name.
inline QString sitePage(const QString& page) {
  return kSite + u'/' + page;
}

}  // namespace brand
