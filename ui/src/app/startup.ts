import { queryKey } from '../state/queryKeys';
import { subscribeEvents } from '../state/events';
import { setLanguage, trayLabels } from '../i18n/i18n';
import type { Runtime } from './runtime';

export const APP_UPDATE_STATUS_INTERVAL_MS = 300_000;

/**
 * Start-up of one page load: the ten events first, then the pending deep links (once, after the
 * listener), the program facts, the library health (once, no retry), the sign-in state, the
 * settings, the program update status (every 300 s) and the tray texts.
 */
export function startApp(rt: Runtime): () => void {
  const { commands, queryClient, session } = rt;
  const stops: (() => void)[] = [];
  stops.push(subscribeEvents(rt));

  void commands
    .deeplink_pending()
    .then((links) => {
      const first = links[0];
      if (first) session.set((s) => (s.link ? s : { ...s, link: first }));
    })
    .catch(() => {});

  const fetch = (name: 'app_info' | 'library_health' | 'auth_state' | 'app_update_status') =>
    queryClient.prefetchQuery({
      queryKey: queryKey(name),
      queryFn: () => (commands[name] as () => Promise<unknown>)(),
      staleTime: Infinity,
    });
  void fetch('app_info');
  void fetch('library_health');
  void fetch('auth_state');
  void queryClient
    .fetchQuery({ queryKey: queryKey('settings_get'), queryFn: () => commands.settings_get() })
    .then((s) => setLanguage(s.language))
    .catch(() => {})
    .finally(() => sendTrayLabels(rt));
  void fetch('app_update_status');
  const timer = setInterval(() => {
    void queryClient.invalidateQueries({ queryKey: queryKey('app_update_status') });
  }, APP_UPDATE_STATUS_INTERVAL_MS);
  stops.push(() => clearInterval(timer));

  stops.push(rt.crashes.install(window));
  return () => stops.forEach((s) => s());
}

/** Sends the tray texts in the current language; called at start and on a language change. */
export function sendTrayLabels(rt: Runtime): void {
  void rt.commands.tray_set_labels({ labels: trayLabels() }).catch(() => {});
}
