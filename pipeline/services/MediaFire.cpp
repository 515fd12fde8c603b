#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::FetchMediaFirePage()
{
    PageStepNotBuilt(SiteCode::MediaFire);
}
