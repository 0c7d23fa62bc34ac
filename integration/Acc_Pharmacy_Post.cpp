// TAccPharmacyPost: see Acc_Pharmacy_Post.h.
#include "integration/Acc_Pharmacy_Post.h"

// Describes the pharmacy posting screen and ties it to SisterSystem::Pharmacy. The constructor
// only passes Def and that system to TSisterPostScreen, so posting itself is changed there.
const ScreenDef TAccPharmacyPost::Def{
    .formClass = "TAccPharmacyPost",
    .key = "Acc_Pharmacy_Post",
    .english = "Pharmacy Post records to accounts",
    .arabic = "ترحيل سندات  نظام الصيدليات للمحاسبة",
    .proc = "PostPharmacyAccountTransActions",
    .right = OpenRight::Open,
    .instances = Instances::PerCall,
    .catalogues = SisterPostCatalogues(),
};

TAccPharmacyPost::TAccPharmacyPost(TUniMainModule& module) : TSisterPostScreen(module, Def, SisterSystem::Pharmacy) {}
