#pragma once

#include "onboarding/OnboardingDemoStep.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/OnboardingModelOffer.h"
#include "onboarding/OnboardingPermissionsStep.h"
#include "onboarding/OnboardingWelcomeStep.h"

namespace orvix {

// The first run's view models: its three steps and the offer of the default on-device model, then the flow that
// shows them, gone in the reverse order.
struct OnboardingServices {
    OnboardingServices(OnboardingWelcomeStep::Dependencies welcomeStep,
        OnboardingPermissionsStep::Dependencies permissionsStep, OnboardingDemoStep::Dependencies demoStep,
        OnboardingModelOffer::Dependencies modelOfferDependencies, OnboardingFlow::Dependencies flowDependencies)
        : welcome(std::move(welcomeStep))
        , permissions(std::move(permissionsStep))
        , demo(std::move(demoStep))
        , modelOffer(std::move(modelOfferDependencies))
        , flow(withSteps(std::move(flowDependencies)))
    {
    }
    OnboardingServices(const OnboardingServices&) = delete;
    OnboardingServices& operator=(const OnboardingServices&) = delete;

    OnboardingWelcomeStep welcome;
    OnboardingPermissionsStep permissions;
    OnboardingDemoStep demo;
    OnboardingModelOffer modelOffer;
    OnboardingFlow flow;

private:
    OnboardingFlow::Dependencies withSteps(OnboardingFlow::Dependencies dependencies)
    {
        dependencies.welcome = &welcome;
        dependencies.permissions = &permissions;
        dependencies.demo = &demo;
        dependencies.modelOffer = &modelOffer;
        return dependencies;
    }
};

} // namespace orvix
