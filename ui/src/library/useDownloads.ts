import { useCommand } from '../app/RuntimeContext';
import { downloadsRefreshInterval } from './downloadActions';

/** The download queue through the query cache, asked again every 5 seconds while a download is under way. */
export function useDownloads() {
  return useCommand('downloads_list', undefined, { refetchInterval: (query) => downloadsRefreshInterval(query.state.data) });
}
