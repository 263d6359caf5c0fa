import { queryKey } from '../state/queryKeys';
import { subscribeEvents } from '../state/events';
import { setLanguage, trayLabels } from '../i18n/i18n';
import type { Runtime } from './runtime';
import type { Settings } from '../ipc/schemas';
import { watchNetwork } from '../state/connection';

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
  stops.push(watchLanguage(rt));
  void queryClient
    .fetchQuery({ queryKey: queryKey('settings_get'), queryFn: () => commands.settings_get() })
    .catch(() => sendTrayLabels(rt));
  void fetch('app_update_status');
  const timer = setInterval(() => {
    void queryClient.invalidateQueries({ queryKey: queryKey('app_update_status') });
  }, APP_UPDATE_STATUS_INTERVAL_MS);
  stops.push(() => clearInterval(timer));

  stops.push(rt.crashes.install(window));
  stops.push(watchNetwork(window, rt.connection));
  return () => stops.forEach((s) => s());
}

/**
 * Follows the settings' language: the first answer and every change set the interface's language
 * and send the tray texts in it.
 */
function watchLanguage(rt: Runtime): () => void {
  let sent: string | null = null;
  return rt.queryClient.getQueryCache().subscribe((event) => {
    if (event.type !== 'updated' || event.query.queryKey[0] !== 'settings_get') return;
    const language = (event.query.state.data as Settings | undefined)?.language;
    if (!language || language === sent) return;
    sent = language;
    setLanguage(language);
    sendTrayLabels(rt);
  });
}

/** Sends the tray texts in the current language; called at start and on a language change. */
export function sendTrayLabels(rt: Runtime): void {
  void rt.commands.tray_set_labels({ labels: trayLabels() }).catch(() => {});
}
