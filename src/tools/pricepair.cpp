#include "tools/pricepair.h"

#include "host/core/numtext.h"

namespace tools {

QString lPriceFromI(const QString& iText) {
    return host::numberToText(host::textToNumber(iText) * kPriceFactor);
}

QString iPriceFromL(const QString& lText) {
    return host::numberToText(host::textToNumber(lText) / kPriceFactor);
}

}  // namespace tools
