import { PageShell } from './Placeholder';

export default function OnboardingPage() {
  return <PageShell title={'Set up Quorvel'} />;
}
