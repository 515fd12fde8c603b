#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::FetchYoutubePage()
{
    PageStepNotBuilt(SiteCode::Youtube);
}
