#include "host/core/failuremessage.h"
#include "porpt/poform.h"
#include "porpt/w_porpt.h"

// "Save Excel": the production order form of the rows shown. Rows that could not be read make no
// form (nor a "no records" one).
void w_porpt::saveExcel() {
    if (dw_1->store().readFailed()) {
        host::showFailure(host::kReportNotRead, host::Result::failure(dw_1->store().lastRead().error()));
        return;
    }
    poform::Options options;
    options.proposedName = poform::formName(rptfilter.yrsr, rptfilter.potype, rptfilter.pono);
    poform::run(dw_1->store(), rptfilter.attn, QString(), options);
}
