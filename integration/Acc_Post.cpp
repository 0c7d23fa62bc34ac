// TAccHotelPost: see Acc_Post.h.
#include "integration/Acc_Post.h"

// Describes the hotel posting screen and ties it to SisterSystem::Hotel. The constructor has an
// empty body; the shared base receives everything that tells this screen apart.
const ScreenDef TAccHotelPost::Def{
    .formClass = "TAccHotelPost",
    .key = "Acc_Post",
    .english = " Post Hotel system  records to accounts",
    .arabic = "ترحيل سندات نظام الفنادق للمحاسبة",
    .proc = "PostHotelAccountTransActions",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = SisterPostCatalogues(),
};

TAccHotelPost::TAccHotelPost(TUniMainModule& module) : TSisterPostScreen(module, Def, SisterSystem::Hotel) {}
