#include "userdict/CallerText.h"

#include "core/Resources.h"
#include "dict/CodeTran.h"

namespace tavro {

bool ConvertCallerText(std::string_view sText, std::string* psGbk) {
    if (!g_pCodeTran) {
        psGbk->assign(sText.data(), sText.size());
        return true;
    }
    ConvertedText converted;
    g_pCodeTran->ToGbk(sText.data(), sText.size(), &converted);
    *psGbk = std::move(converted.sGbk);
    return converted.vStandIns.empty() && converted.vOverflow.empty();
}

}  // namespace tavro
