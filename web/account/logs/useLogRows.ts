// One log view's rows, loaded once at mount; a result after the view has gone is dropped.
import { useEffect, useState } from "react";
import { errorText } from "@/lib/bridge";

export function useLogRows<T>(load: () => Promise<T[]>): {
  rows: T[];
  loading: boolean;
  error: string;
  setError(text: string): void;
} {
  const [rows, setRows] = useState<T[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  useEffect(() => {
    let live = true;
    load()
      .then((r) => live && setRows(r))
      .catch((e) => live && setError(errorText(e)))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
    // the view loads once per visit
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return { rows, loading, error, setError };
}
