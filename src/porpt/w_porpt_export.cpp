#include "porpt/poform.h"
#include "porpt/w_porpt.h"

// "Save Excel": the production order form of the rows shown.
void w_porpt::saveExcel() {
    poform::Options options;
    options.proposedName = poform::formName(rptfilter.yrsr, rptfilter.potype, rptfilter.pono);
    poform::run(dw_1->store(), rptfilter.attn, QString(), options);
}
