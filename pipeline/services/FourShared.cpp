#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::Fetch4SharedPage()
{
    PageStepNotBuilt(SiteCode::FourShared);
}
