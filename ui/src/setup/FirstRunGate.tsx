import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { firstRunStep } from './firstRun';

/** Opens the first run while the library has no game install, unless the user skipped it. */
export function FirstRunGate() {
  const games = useCommand('games_list');
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const empty = games.data?.length === 0;
  useEffect(() => {
    if (!empty || pathname === '/onboarding' || pathname === '/sign-in' || pathname.startsWith('/settings')) return;
    const step = firstRunStep();
    if (step !== 'skipped') void navigate('/onboarding', { replace: true });
  }, [empty, navigate, pathname]);
  return null;
}
