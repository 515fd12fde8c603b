#include "pipeline/DownloadPipeline.h"

void DownloadPipeline::FetchHotFilePage()
{
    PageStepNotBuilt(SiteCode::HotFile);
}
